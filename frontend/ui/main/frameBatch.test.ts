import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { frameBatch } from "./frameBatch";

// Frames come only when the test draws one; the clock is the fake timers'.
let frames: (() => void)[] = [];
const drawFrame = () => frames.splice(0).forEach((callback) => callback());

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("frameBatch", () => {
  it("runs the first request at once and a burst after it once, on a frame after resting twice the run's cost", () => {
    // Each run costs 100 ms of the clock.
    const run = vi.fn(() => vi.setSystemTime(Date.now() + 100));
    const batch = frameBatch(run, () => Date.now());
    batch.request();
    expect(run).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 1000; i++) batch.request();
    vi.advanceTimersByTime(1);
    drawFrame();
    vi.advanceTimersByTime(150);
    drawFrame();
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(100);
    drawFrame();
    expect(run).toHaveBeenCalledTimes(2);
    // Nothing asked meanwhile: nothing more runs, and the next request after the rest runs at once.
    vi.advanceTimersByTime(1_000);
    drawFrame();
    expect(run).toHaveBeenCalledTimes(2);
    batch.request();
    expect(run).toHaveBeenCalledTimes(3);
  });

  it("runs a waiting request without frames, as in a hidden window, and never after cancel", () => {
    const run = vi.fn();
    const batch = frameBatch(run, () => Date.now());
    batch.request();
    batch.request();
    vi.advanceTimersByTime(1_000);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1_000);
    batch.request();
    batch.request();
    batch.cancel();
    vi.advanceTimersByTime(1_000);
    drawFrame();
    expect(run).toHaveBeenCalledTimes(3);
  });
});
