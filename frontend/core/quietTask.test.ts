import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FRAMES_HOLD_MS, TYPING_HOLD_MS, TYPING_QUIET_MS, afterTyping, largeFrameArrived, largeFrameHandled, noteTyping, quietTask } from "./quietTask";

// The page's clock and timers are the test's, one clock for every case; the tasks themselves are the engine's.
beforeAll(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
});

afterAll(() => {
  vi.useRealTimers();
});

// Each case leaves the page quiet for the next.
afterEach(async () => {
  vi.advanceTimersByTime(2 * TYPING_HOLD_MS);
  await engineTasks();
});

/** Lets the engine run the tasks queued so far, a few times over. */
async function engineTasks(): Promise<void> {
  for (let n = 0; n < 5; n += 1) await new Promise((resolve) => setImmediate(resolve));
}

/** A step asked for now, and whether it has resumed. */
function step(): { resumed: () => boolean; done: Promise<void> } {
  let resumed = false;
  const done = quietTask().then(() => {
    resumed = true;
  });
  return { resumed: () => resumed, done };
}

describe("a step that shows or keeps pictures", () => {
  it("resumes in a task of its own when nothing goes first", async () => {
    const asked = step();
    expect(asked.resumed()).toBe(false);
    await asked.done;
  });

  it.each<[string, () => void, () => void, number]>([
    ["the person types", noteTyping, () => undefined, TYPING_QUIET_MS],
    ["a large frame waits to be handled", largeFrameArrived, largeFrameHandled, 100],
  ])("waits while %s", async (_, begin, end, quietAfterMs) => {
    begin();
    const asked = step();
    await engineTasks();
    vi.advanceTimersByTime(quietAfterMs - 10);
    await engineTasks();
    expect(asked.resumed()).toBe(false);
    end();
    vi.advanceTimersByTime(30);
    await engineTasks();
    await asked.done;
  });

  it.each<[string, () => void, () => void, () => void, number]>([
    ["the person goes on typing", noteTyping, noteTyping, () => undefined, TYPING_HOLD_MS],
    ["large frames go on waiting", largeFrameArrived, () => undefined, largeFrameHandled, FRAMES_HOLD_MS],
  ])("goes at most its longest wait late while %s, one step after another in the order asked", async (_, begin, goOn, end, holdMs) => {
    begin();
    const order: number[] = [];
    const steps = [1, 2].map((n) => quietTask().then(() => order.push(n)));
    const wait = async (ms: number) => {
      for (let waited = 0; waited < ms; waited += 10) {
        goOn();
        vi.advanceTimersByTime(10);
        await engineTasks();
      }
    };
    await wait(holdMs - 20);
    expect(order).toEqual([]);
    await wait(40);
    expect(order).toEqual([1]);
    await wait(holdMs);
    await Promise.all(steps);
    expect(order).toEqual([1, 2]);
    end();
  });
});

describe("the handling of large frames while the person types", () => {
  /** Types a key every 20 ms for `ms`, and says when each of `waits` ended, in ms from the first key. */
  async function typeFor(ms: number, waits: Array<() => Promise<void>>, askedAtMs = 0): Promise<number[]> {
    const ended: number[] = [];
    const start = performance.now();
    for (let at = 0; at < ms + TYPING_HOLD_MS; at += 10) {
      if (at < ms && at % 20 === 0) noteTyping();
      if (at === askedAtMs) for (const wait of waits) void wait().then(() => ended.push(performance.now() - start));
      vi.advanceTimersByTime(10);
      await engineTasks();
      if (ended.length === waits.length && at >= ms) break;
    }
    return ended;
  }

  it("goes at once when nobody types", async () => {
    let went = false;
    void afterTyping().then(() => (went = true));
    await engineTasks();
    expect(went).toBe(true);
  });

  it.each<[string, number, number, number]>([
    ["a short burst of keys: until the keys have been quiet a while", 200, 0, 180 + TYPING_QUIET_MS],
    ["endless typing: at most the hold after the first key", 3_000, 0, TYPING_HOLD_MS],
    ["a frame that came late in the burst: no longer than the burst's hold", 3_000, 400, TYPING_HOLD_MS],
  ])("waits for %s", async (_, typingMs, askedAtMs, endsByMs) => {
    const ended = await typeFor(typingMs, [afterTyping, afterTyping], askedAtMs);
    expect(ended).toHaveLength(2);
    for (const at of ended) expect(Math.abs(at - endsByMs)).toBeLessThanOrEqual(20);
  });
});
