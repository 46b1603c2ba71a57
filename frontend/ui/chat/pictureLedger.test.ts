import { describe, expect, it } from "vitest";
import { PixelLedger } from "./pictureLedger";

describe("the window's ledger of decoded pixels", () => {
  it("never holds more than its budget: later claims wait their turn, in order, and are served as pixels come back", async () => {
    const ledger = new PixelLedger(100);
    const first = (await ledger.claim(60))!;
    const granted: string[] = [];
    const second = ledger.claim(50).then((claim) => (granted.push("second"), claim));
    const third = ledger.claim(30).then((claim) => (granted.push("third"), claim));
    // A small claim does not pass one waiting before it.
    expect(ledger.tryClaim(10)).toBeNull();
    await Promise.resolve();
    expect(granted).toEqual([]);
    first.shrink(20);
    const both = await Promise.all([second, third]);
    expect(granted).toEqual(["second", "third"]);
    expect(ledger.held).toBe(100);
    for (const claim of both) claim!.release();
    first.release();
    first.release();
    expect(ledger.held).toBe(0);
  });

  it("answers null at once for more than it can ever hold, and for a withdrawn wait, which no longer blocks the queue", async () => {
    const ledger = new PixelLedger(100);
    expect(await ledger.claim(101)).toBeNull();
    const held = (await ledger.claim(90))!;
    const stop = new AbortController();
    const withdrawn = ledger.claim(50, stop.signal);
    const after = ledger.claim(10);
    stop.abort();
    expect(await withdrawn).toBeNull();
    expect((await after)!.pixels).toBe(10);
    held.release();
    expect(ledger.held).toBe(10);
  });
});
