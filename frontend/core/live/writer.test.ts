import { describe, expect, it, vi } from "vitest";
import { LiveWriter } from "./writer";
import { HEADER } from "./testFrames";

const playedText = (responseId: string, through: number) =>
  JSON.stringify({ t: "live.played", ...HEADER, generation_epoch: 1, response_id: responseId, played_through_sample: through, last_seq: 0, complete: false });

function writerWithLog() {
  const written: string[] = [];
  const errors: unknown[] = [];
  const writer = new LiveWriter(
    (text) => written.push(text),
    (failure) => errors.push(failure),
  );
  return { writer, written, errors };
}

describe("LiveWriter", () => {
  it("writes everything of one turn in a microtask, control before audio", async () => {
    const { writer, written } = writerWithLog();
    writer.enqueue("a1", "audio");
    writer.enqueue("c1", "control");
    writer.enqueue("a2", "audio");
    writer.enqueue("c2", "control");
    expect(written).toEqual([]);
    await Promise.resolve();
    expect(written).toEqual(["c1", "c2", "a1", "a2"]);
  });

  it("keeps only the newest waiting acknowledgement of one reply", async () => {
    const { writer, written } = writerWithLog();
    writer.enqueue(playedText("r1", 100), "control");
    writer.enqueue(playedText("r1", 200), "control");
    writer.enqueue(playedText("r1", 300), "control");
    expect(writer.control).toEqual([playedText("r1", 300)]);
    writer.enqueue(playedText("r2", 10), "control");
    expect(writer.control).toHaveLength(2);
    await Promise.resolve();
    expect(written).toEqual([playedText("r1", 300), playedText("r2", 10)]);
  });

  it("does not merge an acknowledgement across another control frame", () => {
    const { writer } = writerWithLog();
    writer.enqueue(playedText("r1", 100), "control");
    writer.enqueue('{"t":"live.mute"}', "control");
    writer.enqueue(playedText("r1", 200), "control");
    expect(writer.control).toHaveLength(3);
  });

  it.each([
    ["another connection epoch", JSON.stringify({ ...JSON.parse(playedText("r1", 200)), connection_epoch: 2 })],
    ["another generation", JSON.stringify({ ...JSON.parse(playedText("r1", 200)), generation_epoch: 2 })],
    ["text that only looks like an acknowledgement", '{"t":"live.played",'],
  ])("appends an acknowledgement of %s", (_name, text) => {
    const { writer } = writerWithLog();
    writer.enqueue(playedText("r1", 100), "control");
    writer.enqueue(text, "control");
    expect(writer.control).toEqual([playedText("r1", 100), text]);
  });

  it("lets a newer acknowledgement replace the last one even when the control queue is full", () => {
    const { writer } = writerWithLog();
    for (let i = 0; i < 127; i += 1) writer.enqueue(`c${i}`, "control");
    writer.enqueue(playedText("r1", 100), "control");
    writer.enqueue(playedText("r1", 200), "control");
    expect(writer.control).toHaveLength(128);
    expect(writer.control[127]).toBe(playedText("r1", 200));
    expect(() => writer.enqueue(playedText("r2", 10), "control")).toThrow("LIVE_QUEUE_OVERFLOW");
  });

  it("refuses the 33rd queued audio frame until audio is dropped", () => {
    const { writer } = writerWithLog();
    for (let i = 0; i < 32; i += 1) writer.enqueue(`a${i}`, "audio");
    expect(() => writer.enqueue("a32", "audio")).toThrow("LIVE_QUEUE_OVERFLOW");
    writer.dropAudio();
    for (let i = 0; i < 32; i += 1) writer.enqueue(`b${i}`, "audio");
    expect(writer.audio).toHaveLength(32);
  });

  it("refuses the 129th queued control frame", () => {
    const { writer } = writerWithLog();
    for (let i = 0; i < 128; i += 1) writer.enqueue(`c${i}`, "control");
    expect(() => writer.enqueue("c128", "control")).toThrow("LIVE_QUEUE_OVERFLOW");
  });

  it("cancels a scheduled drain on clear", async () => {
    const { writer, written } = writerWithLog();
    writer.enqueue("c1", "control");
    writer.clear();
    await Promise.resolve();
    expect(written).toEqual([]);
    writer.enqueue("c2", "control");
    await Promise.resolve();
    expect(written).toEqual(["c2"]);
  });

  it("clears itself and reports a failed write", async () => {
    const failure = new Error("socket closed");
    const errors: unknown[] = [];
    const write = vi.fn(() => {
      throw failure;
    });
    const writer = new LiveWriter(write, (e) => errors.push(e));
    writer.enqueue("c1", "control");
    writer.enqueue("a1", "audio");
    await Promise.resolve();
    expect(errors).toEqual([failure]);
    expect(write).toHaveBeenCalledTimes(1);
    expect([writer.control.length, writer.audio.length, writer.scheduled]).toEqual([0, 0, false]);
  });
});
