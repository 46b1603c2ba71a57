// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { frameBatch } from "./frameBatch";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

describe("frameBatch", () => {
  it("runs the first request at once and a burst of later ones once, on the next frame", async () => {
    const run = vi.fn();
    const batch = frameBatch(run);
    batch.request();
    expect(run).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 1000; i++) batch.request();
    expect(run).toHaveBeenCalledTimes(1);
    await nextFrame();
    expect(run).toHaveBeenCalledTimes(2);
    await nextFrame();
    expect(run).toHaveBeenCalledTimes(2);
    // A quiet frame later a request runs at once again.
    batch.request();
    expect(run).toHaveBeenCalledTimes(3);
  });

  it("runs a waiting request without frames, as in a hidden window, and never after cancel", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    vi.useFakeTimers();
    try {
      const run = vi.fn();
      const batch = frameBatch(run);
      batch.request();
      batch.request();
      vi.advanceTimersByTime(1000);
      expect(run).toHaveBeenCalledTimes(2);
      batch.request();
      batch.cancel();
      vi.advanceTimersByTime(1000);
      expect(run).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});
