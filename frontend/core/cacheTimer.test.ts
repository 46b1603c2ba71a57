import { describe, expect, it } from "vitest";
import { receiveCacheTimer, updateCacheTyping } from "./cacheTimer";

const NOW_MS = 1_700_000_100_000;

function stateFrame(overrides: Record<string, unknown> = {}, timerOverrides: Record<string, unknown> = {}) {
  return {
    t: "state",
    provider: "anthropic",
    cache_timer: {
      provider: "anthropic",
      ttl_sec: 300,
      last_activity_ts: 1_700_000_000,
      expires_at: 1_700_000_300,
      server_now: 1_700_000_090,
      exact: true,
      extra: { kept: [1] },
      ...timerOverrides,
    },
    ...overrides,
  };
}

describe("receiveCacheTimer", () => {
  it("takes a copy of the timer and the clock offset", () => {
    const frame = stateFrame();
    const snapshot = receiveCacheTimer(frame, NOW_MS);
    expect(snapshot).toEqual({ timer: frame.cache_timer, provider: "anthropic", clockOffsetSec: 10, typing: false });
    frame.cache_timer.extra.kept.push(2);
    expect(snapshot?.timer.extra).toEqual({ kept: [1] });
  });

  it.each([
    ["no cache_timer", stateFrame({ cache_timer: undefined })],
    ["a null cache_timer", stateFrame({ cache_timer: null })],
    ["a text cache_timer", stateFrame({ cache_timer: "soon" })],
    ["no provider", stateFrame({ provider: undefined })],
    ["a numeric provider", stateFrame({ provider: 7 }, { provider: 7 })],
    ["another timer provider", stateFrame({}, { provider: "openai" })],
    ["LMStudio in capitals", stateFrame({ provider: "LMSTUDIO" }, { provider: "LMSTUDIO" })],
    ["local inside a longer name", stateFrame({ provider: "my-local-box" }, { provider: "my-local-box" })],
    ["ollama", stateFrame({ provider: "Ollama" }, { provider: "Ollama" })],
    ["ttl 0", stateFrame({}, { ttl_sec: 0 })],
    ["a negative ttl", stateFrame({}, { ttl_sec: -5 })],
    ["a text ttl", stateFrame({}, { ttl_sec: "300" })],
    ["an infinite expiry", stateFrame({}, { expires_at: Infinity })],
    ["no server clock", stateFrame({}, { server_now: undefined })],
    ["exact as text", stateFrame({}, { exact: "true" })],
  ])("gives no snapshot for %s", (_, frame) => {
    expect(receiveCacheTimer(frame as Record<string, unknown>, NOW_MS)).toBeNull();
  });

  it("gives no snapshot for a non-finite current time", () => {
    expect(receiveCacheTimer(stateFrame(), Number.NaN)).toBeNull();
  });
});

describe("updateCacheTyping", () => {
  it("restarts the cache lifetime when the agent stops typing, once", () => {
    const received = receiveCacheTimer(stateFrame(), NOW_MS);
    const typing = updateCacheTyping(received, true, NOW_MS + 1_000);
    expect(typing?.timer.expires_at).toBe(1_700_000_300);
    expect(typing?.typing).toBe(true);
    const done = updateCacheTyping(typing, false, NOW_MS + 20_000);
    // now 1_700_000_120 s on our clock, 1_700_000_110 on the host's, plus 300 s
    expect(done?.timer.expires_at).toBe(1_700_000_410);
    expect(done?.typing).toBe(false);
    expect(typing?.timer.expires_at).toBe(1_700_000_300);
    expect(updateCacheTyping(done, false, NOW_MS + 60_000)).toEqual(done);
    expect(updateCacheTyping(null, true, NOW_MS)).toBeNull();
  });
});
