import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveClientFrame, LiveServerFrame } from "./frames";
import type { PcmFrame } from "./pcm";
import { HEADER, agentAudio, pcmText, readyFrame } from "./testFrames";
import { LIVE_LINK_WAIT_MS, type LiveAudioPort, type LiveStartOptions, LiveVoice } from "./voice";

class FakePort implements LiveAudioPort {
  available = true;
  grant: boolean | Promise<boolean> = true;
  calls: string[] = [];
  capture: ((frame: PcmFrame) => void) | null = null;
  chunks: Array<() => void> = [];
  failRelease: string | null = null;
  onRouteChange?: LiveAudioPort["onRouteChange"];
  permission(): Promise<boolean> {
    this.calls.push("permission");
    return Promise.resolve(this.grant);
  }
  startCapture(onFrame: (frame: PcmFrame) => void): void {
    this.calls.push("startCapture");
    this.capture = onFrame;
  }
  stopCapture(): void {
    this.calls.push("stopCapture");
    this.capture = null;
  }
  enqueue(_frame: PcmFrame, rendered: () => void): void {
    this.chunks.push(rendered);
  }
  flush(): void {
    this.calls.push("flush");
    this.chunks = [];
  }
  release(): void {
    this.calls.push("release");
    if (this.failRelease) throw new Error(this.failRelease);
  }
  speak(samples = 320): void {
    this.capture?.({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le", samples: new Int16Array(samples) });
  }
}

class FakeTransport {
  sent: LiveClientFrame[] = [];
  refuse: string | null = null;
  histories = 0;
  abandoned: string[] = [];
  send(frame: LiveClientFrame): void {
    if (this.refuse) throw new Error(this.refuse);
    this.sent.push(frame);
  }
  history(): void {
    this.histories += 1;
  }
  abandon(request: string): void {
    this.abandoned.push(request);
  }
  types(): string[] {
    return this.sent.map((f) => f.t);
  }
  last<T extends LiveClientFrame["t"]>(t: T): Extract<LiveClientFrame, { t: T }> | undefined {
    return this.sent.filter((f) => f.t === t).at(-1) as Extract<LiveClientFrame, { t: T }> | undefined;
  }
}

const OPTIONS: LiveStartOptions = { current: true, foreground: true, features: ["live_v1"], request: "req-1" };

function setup() {
  const port = new FakePort();
  const transport = new FakeTransport();
  const voice = new LiveVoice(port, transport);
  let changes = 0;
  voice.onChange = () => {
    changes += 1;
  };
  return { port, transport, voice, changes: () => changes };
}

async function connected() {
  const harness = setup();
  await harness.voice.start(OPTIONS);
  harness.voice.receive(readyFrame());
  return harness;
}

const stateFrame = (state: string, extra: Record<string, unknown> = {}): LiveServerFrame =>
  ({ t: "live.state", ...HEADER, state, ...extra }) as LiveServerFrame;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("LiveVoice start", () => {
  it("asks permission, sends live.start and listens after live.ready", async () => {
    const { port, transport, voice } = await connected();
    expect(transport.sent[0]).toEqual({
      t: "live.start",
      v: 1,
      request_id: "req-1",
      audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
    });
    expect(port.calls).toContain("permission");
    expect(voice.state).toBe("listening");
    expect(voice.startedAtMs).not.toBeNull();
    expect(transport.types()).toEqual(["live.start"]); // no mute to announce

    port.speak();
    port.speak();
    const audio = transport.sent.filter((f) => f.t === "live.audio");
    expect(audio.map((f) => (f as { seq: number }).seq)).toEqual([0, 1]);
    expect(audio[0]).toMatchObject({ ...HEADER, sample_rate: 16000, channels: 1, capture_samples: 320 });
    expect(voice.txFrames).toBe(2);
  });

  it.each([
    ["not the active agent", { current: false }, "LIVE_UNAVAILABLE"],
    ["background window", { foreground: false }, "LIVE_UNAVAILABLE"],
    ["agent without live voice", { features: ["history"] }, "LIVE_UNAVAILABLE"],
  ])("refuses a start for a %s", async (_name, change, code) => {
    const { voice, transport } = setup();
    await voice.start({ ...OPTIONS, ...change });
    expect(voice.state).toBe("error");
    expect(voice.error).toBe(code);
    expect(transport.sent).toEqual([]);
  });

  it("fails with AUDIO_BLOCKED or PERMISSION_DENIED", async () => {
    const blocked = setup();
    blocked.port.available = false;
    await blocked.voice.start(OPTIONS);
    expect(blocked.voice.error).toBe("AUDIO_BLOCKED");

    const denied = setup();
    denied.port.grant = Promise.reject(new Error("no microphone"));
    await denied.voice.start(OPTIONS);
    expect(denied.voice.error).toBe("PERMISSION_DENIED");
    expect(denied.transport.sent).toEqual([]);
  });

  it("ignores a start while listening and restarts from error after releasing audio", async () => {
    const { voice, port, transport } = await connected();
    await voice.start({ ...OPTIONS, request: "req-2" });
    expect(transport.types()).toEqual(["live.start"]);

    voice.receive({ t: "live.error", v: 1, reason: "provider_down", retryable: false });
    expect(voice.state).toBe("error");
    port.calls = [];
    await voice.start({ ...OPTIONS, request: "req-2" });
    expect(port.calls.slice(0, 3)).toEqual(["stopCapture", "flush", "release"]);
    expect(port.calls).toContain("permission");
    expect(voice.state).toBe("connecting");
    expect(transport.last("live.start")?.request_id).toBe("req-2");
  });
});

describe("LiveVoice setup", () => {
  it("times out after 15 s, releases audio, gives the setup up and sends no stop", async () => {
    const { voice, port, transport } = setup();
    await voice.start(OPTIONS);
    port.calls = [];
    vi.advanceTimersByTime(14_999);
    expect(voice.state).toBe("connecting");
    vi.advanceTimersByTime(1);
    expect(voice.state).toBe("error");
    expect(voice.error).toBe("LIVE_SETUP_TIMEOUT");
    expect(port.calls).toContain("release");
    expect(transport.types()).toEqual(["live.start"]);
    expect(transport.abandoned).toEqual(["req-1"]);
  });

  it("stops a late live.ready of a setup the user abandoned", async () => {
    const { voice, transport } = setup();
    await voice.start(OPTIONS);
    voice.end();
    expect(voice.state).toBe("idle");
    expect(transport.abandoned).toEqual(["req-1"]);
    voice.receive(readyFrame());
    expect(transport.last("live.stop")).toEqual({
      t: "live.stop",
      ...HEADER,
      request_id: "req-1-cancel",
      reason: "cancelled_setup",
    });
    expect(voice.state).toBe("idle");
  });
});

describe("LiveVoice during a call", () => {
  it("announces a mute chosen before live.ready", async () => {
    const { voice, transport, port } = setup();
    await voice.start(OPTIONS);
    voice.mute(true);
    expect(transport.types()).toEqual(["live.start"]);
    voice.receive(readyFrame());
    expect(transport.last("live.mute")).toMatchObject({ ...HEADER, muted: true });
    expect(voice.state).toBe("muted");
    expect(port.capture).toBeNull();
    voice.mute(false);
    expect(transport.last("live.mute")?.muted).toBe(false);
    expect(voice.state).toBe("listening");
  });

  it("after a provider reconnection re-sends the mute state and restarts seq at 0", async () => {
    const { voice, transport, port } = await connected();
    port.speak();
    port.speak();
    voice.receive(stateFrame("reconnecting"));
    expect(voice.state).toBe("reconnecting");
    const stale = port.capture;
    port.speak(); // the old capture's frames no longer count
    stale?.({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le", samples: new Int16Array(320) });
    expect(transport.sent.filter((f) => f.t === "live.audio")).toHaveLength(2);

    voice.receive(readyFrame({ connection_epoch: 2 }));
    expect(transport.last("live.mute")).toMatchObject({ connection_epoch: 2, muted: false });
    port.speak();
    expect(transport.last("live.audio")).toMatchObject({ connection_epoch: 2, seq: 0 });
  });

  it("barge-in before any agent audio only flushes; after audio it interrupts the reply", async () => {
    const { voice, transport, port } = await connected();
    voice.interrupt();
    expect(port.calls.at(-1)).toBe("flush");
    expect(transport.types()).toEqual(["live.start"]);

    voice.receive(agentAudio(0, 0, 240));
    expect(voice.state).toBe("speaking");
    voice.interrupt();
    expect(transport.last("live.interrupt")).toEqual({
      t: "live.interrupt",
      ...HEADER,
      generation_epoch: 1,
      response_id: "r1",
      reason: "local_speech",
    });
  });

  it("acknowledges played agent audio as live.played", async () => {
    const { voice, transport, port } = await connected();
    voice.receive(agentAudio(0, 0, 240));
    port.chunks[0]?.();
    expect(transport.last("live.played")).toEqual({
      t: "live.played",
      ...HEADER,
      generation_epoch: 1,
      response_id: "r1",
      played_through_sample: 240,
      last_seq: 0,
      complete: false,
    });
  });

  it("shows the loudness of the agent's chunk being heard as the output level, and the floor once it is all played", async () => {
    const { voice, port, changes } = await connected();
    // Full-scale 1,024 and 512 are RMS 1/32 and 1/64: on the input meter's scale (× 8) 0.25 and 0.125.
    voice.receive(agentAudio(0, 0, 240, { data_b64: pcmText(240, 1024) }));
    voice.receive(agentAudio(1, 240, 240, { data_b64: pcmText(240, -512) }));
    expect(voice.outputLevel).toBeCloseTo(0.25);

    const before = changes();
    port.chunks[0]?.();
    expect(voice.outputLevel).toBeCloseTo(0.125);
    expect(changes()).toBe(before + 1);
    port.chunks[1]?.();
    expect(voice.outputLevel).toBe(0);
    expect(changes()).toBe(before + 2);
  });

  it("drops the output level to the floor when a barge-in cuts the reply", async () => {
    const { voice } = await connected();
    voice.receive(agentAudio(0, 0, 240, { data_b64: pcmText(240, 1024) }));
    voice.interrupt();
    expect(voice.outputLevel).toBe(0);
  });

  it("fails with PLAYBACK_GAP after stopping the session for an out-of-order chunk", async () => {
    const { voice, transport } = await connected();
    voice.receive(agentAudio(0, 0, 240));
    voice.receive(agentAudio(2, 480, 240));
    expect(transport.last("live.stop")).toMatchObject({ reason: "audio_failure", request_id: "req-1-stop" });
    expect(voice.state).toBe("error");
    expect(voice.error).toBe("PLAYBACK_GAP");
  });

  it("takes the agent's live.error as the error without sending a stop", async () => {
    const { voice, transport } = await connected();
    voice.receive({ t: "live.error", reason: "quota_exceeded", retryable: false, ...HEADER });
    expect(voice.error).toBe("quota_exceeded");
    expect(transport.types()).not.toContain("live.stop");
  });

  it("fails with PCM_FORMAT on a captured frame it may not send", async () => {
    const { voice, port } = await connected();
    port.speak(1601);
    expect(voice.error).toBe("PCM_FORMAT");
  });

  it("shows task progress and clears a finished task after 2.5 s", async () => {
    const { voice } = await connected();
    voice.receive(stateFrame("task_running", { detail: "searching" }));
    expect(voice).toMatchObject({ hermesTaskStatus: "task_running", activeTasks: 1, hermesTaskDetail: "searching" });
    voice.receive(stateFrame("task_done"));
    expect(voice).toMatchObject({ hermesTaskStatus: "task_done", activeTasks: 0 });
    vi.advanceTimersByTime(2_000);
    voice.receive(stateFrame("task_done", { active_tasks: 1 })); // cancels the timer; a task still runs
    expect(voice.hermesTaskStatus).toBe("task_running");
    vi.advanceTimersByTime(5_000);
    expect(voice.hermesTaskStatus).toBe("task_running");
    voice.receive(stateFrame("task_failed", { active_tasks: 0 }));
    vi.advanceTimersByTime(2_500);
    expect(voice.hermesTaskStatus).toBeNull();
  });

  it("keeps the newest transcript per role and reloads history on a receipt", async () => {
    const { voice, transport } = await connected();
    const transcript = (revision: number, text: string) =>
      ({
        t: "live.transcript",
        ...HEADER,
        generation_epoch: 1,
        response_id: "r1",
        role: "assistant",
        revision,
        status: "partial",
        text,
        committed: false,
        correlation: "c1",
        source_model: "m",
        turn_id: null,
      }) as LiveServerFrame;
    voice.receive(transcript(2, "второй"));
    voice.receive(transcript(1, "первый"));
    expect(voice.captionText).toBe("второй");
    expect(voice.partial).toBe("[partial · c1] второй");
    voice.receive({
      t: "live.receipt",
      ...HEADER,
      phase: "committed",
      event_id: "e",
      canonical_message_ids: [1],
    } as LiveServerFrame);
    expect(transport.histories).toBe(1);
  });
});

describe("LiveVoice over a lost link", () => {
  it("holds with silent meters, and gives up with LIVE_LINK_LOST when the link stays away", async () => {
    const { voice, port, transport } = await connected();
    port.onRouteChange?.({ type: "level", rms: 0.05 });
    expect(voice.inputLevel).toBeGreaterThan(0);
    voice.linkLost();
    expect(voice.state).toBe("reconnecting");
    expect(voice.inputLevel).toBe(0);
    // The link's own state changes while it tries again do not restart the wait.
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS - 1);
    voice.linkLost();
    expect(voice.state).toBe("reconnecting");
    const sent = transport.sent.length;
    port.calls = [];
    vi.advanceTimersByTime(1);
    expect(voice.state).toBe("error");
    expect(voice.error).toBe("LIVE_LINK_LOST");
    expect(voice.startedAtMs).toBeNull();
    expect(port.calls).toContain("release");
    // Its session went with the link: nothing is owed to the agent.
    expect(transport.sent.length).toBe(sent);
  });

  it("a link back within the wait carries the call on, and a later loss waits afresh", async () => {
    const { voice, transport } = await connected();
    voice.linkLost();
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS - 1);
    voice.linkRestored();
    expect(transport.last("live.start")?.request_id).toBe("req-1-link-1");
    voice.receive(readyFrame({ request_id: "req-1-link-1", connection_epoch: 2 }));
    expect(voice.state).toBe("listening");
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS);
    expect(voice.state).toBe("listening");
    voice.linkLost();
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS);
    expect(voice.error).toBe("LIVE_LINK_LOST");
  });

  it("a link gone silent is said at once, and the wait counts from when it was last heard", async () => {
    const { voice } = await connected();
    const heardAt = Date.now();
    vi.advanceTimersByTime(4_000);
    voice.linkStalled(heardAt);
    expect(voice.linkLostAtMs).toBe(heardAt);
    // The connection still counts the link as up: the call goes on meanwhile.
    expect(voice.state).toBe("listening");
    vi.advanceTimersByTime(10_000);
    voice.linkLost();
    expect(voice.state).toBe("reconnecting");
    expect(voice.linkLostAtMs).toBe(heardAt);
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS - 14_001);
    expect(voice.state).toBe("reconnecting");
    vi.advanceTimersByTime(1);
    expect(voice.error).toBe("LIVE_LINK_LOST");
    expect(voice.linkLostAtMs).toBeNull();
  });

  it("a silent link that speaks again, or comes back, stops being lost", async () => {
    const { voice, transport } = await connected();
    voice.linkStalled(Date.now());
    voice.linkHeard();
    expect(voice.linkLostAtMs).toBeNull();
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS);
    expect(voice.state).toBe("listening");

    voice.linkStalled(Date.now());
    voice.linkLost();
    // Heard again on the way down is not back: the session went with the link.
    voice.linkHeard();
    expect(voice.linkLostAtMs).not.toBeNull();
    voice.linkRestored();
    expect(voice.linkLostAtMs).toBeNull();
    voice.receive(readyFrame({ request_id: transport.last("live.start")?.request_id ?? "", connection_epoch: 2 }));
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS);
    expect(voice.state).toBe("listening");
  });

  it("hanging up while it holds leaves nothing to fire later", async () => {
    const { voice } = await connected();
    voice.linkLost();
    voice.end();
    expect(voice.state).toBe("idle");
    vi.advanceTimersByTime(LIVE_LINK_WAIT_MS);
    expect(voice.state).toBe("idle");
    expect(voice.error).toBe("");
  });
});

describe("LiveVoice ending", () => {
  it("sends live.stop, closes, and goes idle on live.closed", async () => {
    const { voice, transport } = await connected();
    voice.end();
    expect(voice.state).toBe("closing");
    expect(transport.last("live.stop")).toEqual({ t: "live.stop", ...HEADER, request_id: "req-1-stop", reason: "user" });
    voice.receive({ t: "live.closed", reason: "user", ...HEADER });
    expect(voice.state).toBe("idle");
  });

  it("queues a start behind a closing session and withdraws it on end", async () => {
    const { voice, transport } = await connected();
    voice.end();
    await voice.start({ ...OPTIONS, request: "req-2" });
    expect(voice.state).toBe("closing");
    expect(transport.last("live.start")?.request_id).toBe("req-2");
    voice.end();
    expect(transport.last("live.stop")).toEqual({
      t: "live.stop",
      ...HEADER,
      request_id: "req-1-cancel-restart",
      reason: "cancel_pending_start",
    });
  });

  it("starts the queued call once the old session has closed", async () => {
    const { voice } = await connected();
    voice.end();
    await voice.start({ ...OPTIONS, request: "req-2" });
    voice.receive({ t: "live.closed", reason: "user", ...HEADER });
    expect(voice.state).toBe("connecting");
    expect(voice.request).toBe("req-2");
    voice.receive(readyFrame({ request_id: "req-2", live_session_id: "s2" }));
    expect(voice.state).toBe("listening");
  });

  it("a failed release keeps the error and refuses starts until the user ends the call", async () => {
    const { voice, port, transport } = await connected();
    port.failRelease = "device busy";
    voice.receive({ t: "live.error", v: 1, reason: "bye", retryable: false });
    expect(voice.state).toBe("error");
    expect(voice.error).toBe("bye; device busy");
    await voice.start({ ...OPTIONS, request: "req-2" });
    expect(transport.last("live.start")?.request_id).toBe("req-1");
    port.failRelease = null;
    voice.end("user");
    expect(voice.state).toBe("idle");
    await voice.start({ ...OPTIONS, request: "req-2" });
    expect(transport.last("live.start")?.request_id).toBe("req-2");
  });

  it("a route change that is not a level, route or interruption ends the call", async () => {
    const { voice, port } = await connected();
    port.onRouteChange?.({ type: "level", rms: 0.05 });
    expect(voice.inputLevel).toBeCloseTo(0.4);
    port.onRouteChange?.({ type: "device_lost" });
    expect(voice.error).toBe("AUDIO_ROUTE_CHANGED");
  });
});
