// Checks that a control reached the audio engine before it told the call.
import { waitFor } from "@testing-library/preact";
import { expect, type Mock } from "vitest";
import type { FakeShell } from "../fakeShell";

export async function expectEngineThenCall(shell: FakeShell, callback: Mock, press: () => void, command: string, args: unknown): Promise<void> {
  const engineCallsSeen: number[] = [];
  callback.mockImplementation(() => engineCallsSeen.push(shell.calls.length));
  press();
  await waitFor(() => expect(callback).toHaveBeenCalledTimes(1));
  expect(shell.calls).toEqual([{ command, args }]);
  expect(engineCallsSeen).toEqual([1]);
}
