// A tree left mounted after its test keeps reacting to timers and resolved
// promises; once the file's DOM is torn down such a late render throws and
// fails the whole run, on a busy machine only. Unmount after every test.
import { cleanup, configure } from "@testing-library/preact";
import { afterEach } from "vitest";

// waitFor and findBy return as soon as the page shows what they wait for; their
// default second only decided, on a busy machine, whether a render had come
// yet. The limit is there to end a wait that never ends, not to time one.
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  cleanup();
});
