// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LiveClientFrame, LiveServerFrame } from "../../core";
import { HEADER, agentAudio, readyFrame } from "../../core/live/testFrames";
import { type FakeShell, installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { LINK_QUIET_MS, LINK_SILENCE_MS, type LiveCallSocket, type LiveCallSocketEvent, createLiveVoiceCall } from "./liveCall";
import { pcm16ToBase64 } from "./pcm16";
import { WebAudioIo } from "./webAudioIo";
import { type FakeAudioContext, fakeAudioEnvironment } from "../../testing/call/fakeWebAudio";

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

class FakeSocket implements LiveCallSocket {
  sent: LiveClientFrame[] = [];
  histories = 0;
  abandoned: string[] = [];
  /** What the connection throws for every live frame, as it does once its link is gone. */
  refuse: string | null = null;
  listeners = new Set<(event: LiveCallSocketEvent) => void>();
  lastIncomingAt = Date.now();
  pings = 0;
  pingNow(): void {
    this.pings += 1;
  }
  sendLive(frame: LiveClientFrame): void {
    if (this.refuse !== null) throw new Error(this.refuse);
    this.sent.push(frame);
  }
  requestHistory(): void {
    this.histories += 1;
  }
  abandonLiveStart(request: string): void {
    this.abandoned.push(request);
  }
  subscribe(listener: (event: LiveCallSocketEvent) => void): () => void {
    this.listeners.add(listener);
    listener({ type: "state", state: "connected" });
    return () => this.listeners.delete(listener);
  }
  emit(event: LiveCallSocketEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }
  live(frame: LiveServerFrame): void {
    this.emit({ type: "live", frame });
  }
  types(): string[] {
    return this.sent.map((f) => f.t);
  }
}

const OPTIONS = { current: true, foreground: true, features: ["live_v1"], request: "req-1" };

function captureEvent(seq: number, rms = 0.05) {
  return {
    pcm16Base64: pcm16ToBase64(new Int16Array(320).fill(100)),
    sampleRate: 16000,
    samples: 320,
    rms,
    peak: 0.1,
    vadActive: true,
    seq,
  };
}

function nativeShell(): FakeShell {
  return installFakeShell({
    answers: {
      audio_start: { result: null },
      audio_stop: { result: null },
      audio_play_pcm24k: { result: 240 },
      audio_flush_playback: { result: 0 },
    },
  });
}

async function startCall(options: { gate?: () => boolean; webAudio?: WebAudioIo } = {}) {
  const socket = new FakeSocket();
  let released = 0;
  let chunk = 0;
  const call = createLiveVoiceCall({
    id: "agent-1",
    socket,
    releaseSlot: () => {
      released += 1;
    },
    onChange: () => {},
    gate: options.gate ?? (() => true),
    newChunkId: () => `chunk-${chunk++}`,
    ...(options.webAudio ? { webAudio: options.webAudio } : {}),
  });
  await settle();
  await call.voice.start(OPTIONS);
  socket.live(readyFrame());
  return { socket, call, released: () => released };
}

afterEach(() => removeFakeShell());

describe("live voice call over the native engine", () => {
  it("sends captured frames only while the gate is open", async () => {
    const shell = nativeShell();
    let open = false;
    const { socket, call } = await startCall({ gate: () => open });
    expect(shell.calls[0]?.command).toBe("plugin:event|listen");
    expect(shell.calls.map((c) => c.command)).toContain("audio_start");
    expect(call.voice.state).toBe("listening");
    expect(call.audioPath()).toBe("native");

    shell.emit("zun://audio-capture", captureEvent(0));
    expect(socket.types()).not.toContain("live.audio");
    expect(call.voice.inputLevel).toBe(0);

    open = true;
    shell.emit("zun://audio-capture", captureEvent(1));
    shell.emit("zun://audio-capture", captureEvent(2));
    const audio = socket.sent.filter((f) => f.t === "live.audio");
    expect(audio.map((f) => (f as { seq: number }).seq)).toEqual([0, 1]);
    expect(audio[0]).toMatchObject({ capture_samples: 320, data_b64: captureEvent(0).pcm16Base64 });
    expect(call.voice.inputLevel).toBeCloseTo(0.4);
  });

  it("plays agent audio, acknowledges played chunks and ignores flushed ones", async () => {
    const shell = nativeShell();
    const { socket, call } = await startCall();
    socket.live(agentAudio(0, 0, 240));
    socket.live(agentAudio(1, 240, 240));
    const plays = shell.calls.filter((c) => c.command === "audio_play_pcm24k");
    expect(plays.map((c) => (c.args as { chunkId: string }).chunkId)).toEqual(["chunk-0", "chunk-1"]);

    shell.emit("zun://audio-rendered", { chunkId: "chunk-0", queuedMs: 10, flushed: false });
    expect(socket.sent.filter((f) => f.t === "live.played")).toHaveLength(1);

    call.voice.interrupt(); // barge-in
    expect(shell.calls.at(-1)?.command).toBe("audio_flush_playback");
    shell.emit("zun://audio-rendered", { chunkId: "chunk-1", queuedMs: 0, flushed: true });
    shell.emit("zun://audio-rendered", { chunkId: "chunk-0", queuedMs: 0, flushed: false });
    expect(socket.sent.filter((f) => f.t === "live.played")).toHaveLength(1);
    expect(socket.types()).toContain("live.interrupt");
  });

  it("ends the call when playback is refused or the connection closes for good, and holds it while the link comes back", async () => {
    const shell = nativeShell();
    shell.answer("audio_play_pcm24k", { error: "engine stopped" });
    const refused = await startCall();
    refused.socket.live(agentAudio(0, 0, 240));
    await settle();
    expect(refused.socket.sent.at(-1)).toMatchObject({ t: "live.stop", reason: "playback_failed" });

    const closed = await startCall();
    const before = closed.socket.sent.length;
    closed.socket.emit({ type: "state", state: "disconnected" });
    // Its session went with the link: no stop is owed, and none can be sent.
    expect(closed.socket.sent.slice(before).map((f) => f.t)).toEqual([]);
    expect(closed.call.voice.state).toBe("idle");
    expect(closed.call.voice.endReason).toBe("disconnected");

    const dropped = await startCall();
    dropped.socket.refuse = "LIVE_NOT_NEGOTIATED";
    // Microphone audio that meets the link already gone, before its state says so.
    shell.emit("zun://audio-capture", captureEvent(0));
    expect(dropped.call.voice.error).toBe("");
    dropped.socket.emit({ type: "state", state: "connecting" });
    expect(dropped.call.voice.state).toBe("reconnecting");
    expect(dropped.call.voice.error).toBe("");
  });

  it("asks a quiet link for a sign of life and says it is lost before the connection gives it up", async () => {
    nativeShell();
    // The link's looks only: the call's start runs on real time.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    try {
      const { socket, call } = await startCall();
      socket.lastIncomingAt = Date.now();
      // A link that brings frames is not asked.
      vi.advanceTimersByTime(LINK_QUIET_MS - 1_000);
      expect(socket.pings).toBe(0);
      vi.advanceTimersByTime(LINK_SILENCE_MS - LINK_QUIET_MS);
      expect(socket.pings).toBeGreaterThan(0);
      expect(call.voice.linkLostAtMs).toBeNull();
      vi.advanceTimersByTime(1_000);
      expect(call.voice.linkLostAtMs).toBe(socket.lastIncomingAt);
      expect(call.voice.state).toBe("listening");
      // A pong: the link was only slow.
      socket.lastIncomingAt = Date.now();
      vi.advanceTimersByTime(1_000);
      expect(call.voice.linkLostAtMs).toBeNull();
      call.stop();
      const pings = socket.pings;
      vi.advanceTimersByTime(LINK_SILENCE_MS);
      expect(socket.pings).toBe(pings);
    } finally {
      vi.useRealTimers();
    }
  });

  it("stop ends the call, unsubscribes and gives the slot back", async () => {
    const shell = nativeShell();
    const { socket, call, released } = await startCall();
    call.stop();
    call.stop();
    expect(released()).toBe(1);
    expect(call.audioPath()).toBeNull();
    expect(socket.sent.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    expect(shell.calls.map((c) => c.command)).toContain("audio_stop");
    expect(shell.listenerCount("zun://audio-capture")).toBe(0);
    expect(shell.listenerCount("zun://audio-rendered")).toBe(0);
    expect(socket.listeners.size).toBe(0);
  });
});

describe("live voice call over web audio", () => {
  it("falls back to the web view's audio when the engine cannot start", async () => {
    const shell = installFakeShell({ answers: { audio_start: { error: "input device unavailable" } } });
    const env = fakeAudioEnvironment();
    const { socket, call } = await startCall({ webAudio: new WebAudioIo(env) });
    expect(call.voice.state).toBe("listening");
    expect(call.audioPath()).toBe("web");
    const ctx = env.contexts[0] as FakeAudioContext;
    for (let i = 0; i < 3; i += 1) ctx.processor?.feed(new Float32Array(1024).fill(0.2));
    expect(socket.sent.filter((f) => f.t === "live.audio")).toHaveLength(3);

    socket.live(agentAudio(0, 0, 240));
    expect(ctx.sources).toHaveLength(1);
    ctx.sources[0]?.end();
    expect(socket.sent.at(-1)).toMatchObject({ t: "live.played", played_through_sample: 240 });
    expect(shell.calls.map((c) => c.command)).not.toContain("audio_play_pcm24k");
  });

  const named = (name: string): Error => Object.assign(new Error(""), { name });
  it.each<[string, string | null, Error, string]>([
    ["no device anywhere", "input device unavailable", named("OverconstrainedError"), "OverconstrainedError"],
    ["the device refused to both", "cannot open input device default: Permission denied", named("NotAllowedError"), "NotAllowedError"],
    ["an unnamed web failure keeps the engine's reason", "input device unavailable", new Error("boom"), "input device unavailable"],
    ["outside the shell, only the web view's word", null, named("NotFoundError"), "NotFoundError"],
  ])("fails with PERMISSION_DENIED when neither path can start (%s) and keeps why", async (_case, engine, web, why) => {
    if (engine !== null) installFakeShell({ answers: { audio_start: { error: engine }, audio_stop: { result: null } } });
    const env = fakeAudioEnvironment({ refuse: web });
    const { call } = await startCall({ webAudio: new WebAudioIo(env) });
    expect(call.voice.error).toBe("PERMISSION_DENIED");
    expect(call.audioFailure?.()).toBe(why);
  });
});
