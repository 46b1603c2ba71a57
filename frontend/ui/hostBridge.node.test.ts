import { expect, it } from "vitest";
import { isDesktopShell, safeInvoke, safeListen } from "./hostBridge";

it("without a window object there is no shell and nothing is called", async () => {
  expect(typeof window).toBe("undefined");
  (globalThis as Record<string, unknown>).__ZUN_IPC__ = { invoke: () => Promise.reject("must not be called") };
  try {
    expect(isDesktopShell()).toBe(false);
    expect(await safeInvoke("x", {}, 1)).toBe(1);
    safeListen("e", () => {})();
  } finally {
    delete (globalThis as Record<string, unknown>).__ZUN_IPC__;
  }
});
