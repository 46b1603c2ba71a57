// A tree left mounted after its test keeps reacting to timers and resolved
// promises; once the file's DOM is torn down such a late render throws and
// fails the whole run, on a busy machine only. Unmount after every test.
import { cleanup } from "@testing-library/preact";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
});
