import { describe, expect, it } from "vitest";
import type { PcmFrame } from "./pcm";
import { type LivePlaybackAck, LivePlayback } from "./playback";
import { agentAudio } from "./testFrames";

class FakePort {
  readonly chunks: Array<{ frame: PcmFrame; rendered: () => void }> = [];
  flushes = 0;
  enqueue(frame: PcmFrame, rendered: () => void): void {
    this.chunks.push({ frame, rendered });
  }
  flush(): void {
    this.flushes += 1;
  }
  playAll(): void {
    for (const chunk of this.chunks.splice(0)) chunk.rendered();
  }
}

function setup() {
  const port = new FakePort();
  const acks: LivePlaybackAck[] = [];
  const playback = new LivePlayback(port, (ack) => acks.push(ack));
  return { port, acks, playback };
}

describe("LivePlayback", () => {
  it("drops a repeated chunk and plays the rest in order", () => {
    const { port, playback } = setup();
    const results = [
      playback.receive(agentAudio(0, 0, 10)),
      playback.receive(agentAudio(1, 10, 10)),
      playback.receive(agentAudio(1, 10, 10)),
      playback.receive(agentAudio(2, 20, 10)),
    ];
    expect(results).toEqual([true, true, false, true]);
    expect(port.chunks.map((c) => c.frame.samples.length)).toEqual([10, 10, 10]);
    expect(port.chunks[0]?.frame).toMatchObject({ sample_rate: 24000, channels: 1, encoding: "pcm_s16le" });
  });

  it.each([
    ["a seq jump", agentAudio(2, 10, 10)],
    ["an offset that does not continue", agentAudio(1, 11, 10)],
  ])("fails on %s", (_name, frame) => {
    const { playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    expect(() => playback.receive(frame)).toThrow("PLAYBACK_GAP");
  });

  it("fails when the end does not fit the samples", () => {
    const { playback } = setup();
    expect(() => playback.receive(agentAudio(0, 0, 10, { sample_end: 11 }))).toThrow("PCM_FORMAT");
  });

  it("acknowledges played chunks and completes once the reply was played through", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.receive(agentAudio(1, 10, 5));
    port.chunks[0]?.rendered();
    playback.complete({ generation_epoch: 1, response_id: "r1" });
    port.chunks[1]?.rendered();
    expect(acks).toEqual([
      { generation_epoch: 1, response_id: "r1", played_through_sample: 10, last_seq: 0, complete: false },
      { generation_epoch: 1, response_id: "r1", played_through_sample: 10, last_seq: 0, complete: false },
      { generation_epoch: 1, response_id: "r1", played_through_sample: 15, last_seq: 1, complete: true },
    ]);
  });

  it("completes only its own reply and says complete once the last chunk has played", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.complete({ generation_epoch: 1, response_id: "other" });
    playback.complete({ generation_epoch: 1, response_id: "r1" });
    expect(acks).toEqual([]);
    port.playAll();
    expect(acks).toEqual([{ generation_epoch: 1, response_id: "r1", played_through_sample: 10, last_seq: 0, complete: true }]);
  });

  it("ignores a late report of a chunk already passed", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.receive(agentAudio(1, 10, 10));
    port.chunks[1]?.rendered();
    port.chunks[0]?.rendered();
    expect(acks).toEqual([{ generation_epoch: 1, response_id: "r1", played_through_sample: 20, last_seq: 1, complete: false }]);
  });

  it("plays and acknowledges the next reply after an interrupt", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.interrupt({ generation_epoch: 1, response_id: "r1" });
    expect(playback.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "r2" }))).toBe(true);
    port.playAll();
    expect(acks).toEqual([{ generation_epoch: 2, response_id: "r2", played_through_sample: 10, last_seq: 0, complete: false }]);
  });

  it("drops an older generation and flushes for a higher one", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "b" }));
    expect(playback.receive(agentAudio(0, 0, 10, { generation_epoch: 1, response_id: "a" }))).toBe(false);
    expect(playback.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "other" }))).toBe(false);
    const flushesBefore = port.flushes;
    expect(playback.receive(agentAudio(0, 0, 10, { generation_epoch: 3, response_id: "c" }))).toBe(true);
    expect(port.flushes).toBe(flushesBefore + 1);
    // The old generation's late report does not count.
    port.chunks[0]?.rendered();
    expect(acks).toEqual([]);
    port.chunks[1]?.rendered();
    expect(acks.map((a) => a.response_id)).toEqual(["c"]);
  });

  it("after an interrupt drops the reply's chunks and never acknowledges it", () => {
    const { port, acks, playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.interrupt({ generation_epoch: 1, response_id: "r1" });
    expect(playback.receive(agentAudio(1, 10, 10))).toBe(false);
    port.playAll();
    playback.complete({ generation_epoch: 1, response_id: "r1" });
    expect(acks).toEqual([]);
    expect(playback.current()).toEqual({ generation_epoch: 1, response_id: "r1" });
  });

  it("an interrupt of an older generation leaves the current one playing", () => {
    const { port, playback } = setup();
    playback.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "b" }));
    const flushes = port.flushes;
    playback.interrupt({ generation_epoch: 1, response_id: "a" });
    expect(port.flushes).toBe(flushes);
    expect(playback.receive(agentAudio(1, 10, 10, { generation_epoch: 2, response_id: "b" }))).toBe(true);
  });

  it("reset forgets the generation so the same reply may start again", () => {
    const { playback } = setup();
    playback.receive(agentAudio(0, 0, 10));
    playback.reset();
    expect(playback.current()).toBeNull();
    expect(playback.receive(agentAudio(0, 0, 10))).toBe(true);
  });
});
