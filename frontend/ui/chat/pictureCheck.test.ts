import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { measurePicture } from "./pictureSize";

// The size check's thread, as the engine's worker behaves to the page: it
// answers each check with the bytes it was given, handed back.
class CheckingThread extends EventTarget {
  static made: CheckingThread[] = [];
  static answers = true;
  readonly sent: { id: number; bytes: Uint8Array; transfer: ArrayBuffer[] }[] = [];

  constructor() {
    super();
    CheckingThread.made.push(this);
  }

  postMessage(message: { id: number; bytes: Uint8Array }, transfer: ArrayBuffer[]): void {
    this.sent.push({ ...message, transfer });
    if (!CheckingThread.answers) return;
    const data = { id: message.id, bytes: message.bytes, measured: measurePicture(message.bytes) };
    setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data })));
  }

  terminate(): void {}
}

// A PNG header stating 10 × 20 pixels: all the check reads.
const picture = () => {
  const u32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
  const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
  const ihdr = [...u32(13), ...ascii("IHDR"), ...u32(10), ...u32(20), 8, 2, 0, 0, 0, 0, 0, 0, 0];
  return Uint8Array.from([0x89, ...ascii("PNG\r\n\x1a\n"), ...ihdr, ...u32(0), ...ascii("IEND"), 0, 0, 0, 0]);
};
const measured = expect.objectContaining({ pixels: 200, framePixels: 200 });

async function freshCheck() {
  vi.resetModules();
  return (await import("./pictureCheck")).checkPicture;
}

describe("the picture size check on its thread", () => {
  beforeEach(() => {
    CheckingThread.made = [];
    CheckingThread.answers = true;
    vi.stubGlobal("Worker", CheckingThread);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("lends the bytes to a thread that has answered, and answers with them as handed back", async () => {
    const checkPicture = await freshCheck();
    const first = picture();
    // A thread that has not answered yet may fail to start: it gets a copy.
    expect(await checkPicture(first)).toEqual({ measured, bytes: first });
    const second = picture();
    const checked = await checkPicture(second);
    const [toStart, lent] = CheckingThread.made[0]!.sent;
    expect(toStart!.bytes.buffer).not.toBe(first.buffer);
    expect(lent!.bytes).toBe(second);
    expect(lent!.transfer).toEqual([second.buffer]);
    expect(checked).toEqual({ measured, bytes: second });
  });

  it.each([
    ["before its first answer, the page checks the bytes it kept", false, { measured, bytes: picture() }],
    ["holding lent bytes, the check is refused: the bytes went with it", true, new Error("Файл недоступен")],
  ])("a thread that fails %s", async (_, answeredOnce, outcome) => {
    const checkPicture = await freshCheck();
    if (answeredOnce) await checkPicture(picture());
    CheckingThread.answers = false;
    const held = checkPicture(picture());
    await vi.waitFor(() => expect(CheckingThread.made[0]!.sent).toHaveLength(answeredOnce ? 2 : 1));
    CheckingThread.made[0]!.dispatchEvent(new Event("error"));
    if (outcome instanceof Error) await expect(held).rejects.toThrow(outcome);
    else expect(await held).toEqual(outcome);
  });
});
