import { describe, expect, it } from "vitest";
import { delayAfter, pinThrottle, THROTTLE_STORAGE_KEY, type ThrottleStore } from "./pinThrottle";

function memoryStore(initial: Record<string, string> = {}): ThrottleStore & { kept: Map<string, string> } {
  const kept = new Map(Object.entries(initial));
  return { kept, getItem: (key) => kept.get(key) ?? null, setItem: (key, value) => void kept.set(key, value), removeItem: (key) => void kept.delete(key) };
}

describe("the wait after wrong PINs", () => {
  it.each([
    [0, 0],
    [2, 0],
    [3, 1_000],
    [4, 2_000],
    [5, 4_000],
    [8, 32_000],
    [9, 60_000],
    [1_000, 60_000],
  ])("after %i wrong PINs is %i ms", (failures, wait) => {
    expect(delayAfter(failures)).toBe(wait);
  });

  it("runs from the last wrong PIN and ends with a right one", () => {
    const throttle = pinThrottle(memoryStore());
    for (const at of [0, 10, 20]) throttle.recordFailure(1_000_000 + at);
    expect(throttle.remainingMs(1_000_020)).toBe(1_000);
    expect(throttle.remainingMs(1_000_520)).toBe(500);
    expect(throttle.remainingMs(1_001_020)).toBe(0);
    throttle.recordSuccess();
    expect(throttle.failures()).toBe(0);
    expect(throttle.remainingMs(1_000_020)).toBe(0);
  });

  it("a clock set back never makes it longer than its step", () => {
    const throttle = pinThrottle(memoryStore({ [THROTTLE_STORAGE_KEY]: JSON.stringify({ failures: 9, lastFailureAt: 5_000_000 }) }));
    expect(throttle.remainingMs(0)).toBe(60_000);
  });

  it.each([
    ["garbage", "{"],
    ["a negative count", JSON.stringify({ failures: -3, lastFailureAt: 0 })],
    ["a count that is not a number", JSON.stringify({ failures: "9", lastFailureAt: 0 })],
  ])("reads %s as no wrong PINs", (_case, stored) => {
    expect(pinThrottle(memoryStore({ [THROTTLE_STORAGE_KEY]: stored })).failures()).toBe(0);
  });

  it("a storage that refuses to keep the count still counts for this page", () => {
    const store = memoryStore();
    store.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    const throttle = pinThrottle(store);
    for (let i = 0; i < 3; i += 1) throttle.recordFailure(100);
    expect(throttle.remainingMs(100)).toBe(1_000);
  });
});
