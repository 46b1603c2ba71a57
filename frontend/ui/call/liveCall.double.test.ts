// A call over a real connection to the agent double: the frames the double
// reads are the ones a phone-side agent would get.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from "vitest";
import { type AgentDouble, startAgentDouble } from "../../../tools/agent-double/client.js";
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../../core";
import { LIVE_SETUP_TIMEOUT_MS } from "../../core/live/voice";
import { MemoryConnectionStore } from "../../core/connection/testing/fake_socket";
import { nodeWebSocket } from "../../core/connection/testing/node_websocket";
import { ZunSocket } from "../../core/connection/zun_socket";
import { createLiveVoiceCall, type LiveCallSocket, type LiveVoiceCall } from "./liveCall";
import { pcm16ToBase64 } from "./pcm16";
import { WebAudioIo } from "./webAudioIo";

vi.setConfig({ testTimeout: 30_000 });

// Stands in for the microphone and the speaker: the test hands the call its
// frames, and every chunk counts as played as soon as it is queued.
class ScriptedAudio extends WebAudioIo {
  onFrame: ((frame: AudioCaptureFrameEvent) => void) | null = null;
  played: string[] = [];
  override async start(onFrame: (frame: AudioCaptureFrameEvent) => void): Promise<void> {
    this.onFrame = onFrame;
  }
  override async stop(): Promise<void> {
    this.onFrame = null;
  }
  override enqueuePcm24k(chunkId: string, _pcm16Base64: string, onRendered: (report: PlaybackRendered) => void): void {
    this.played.push(chunkId);
    queueMicrotask(() => onRendered({ chunkId, queuedMs: 0, flushed: false }));
  }
  override flushPlayback(): number {
    return 0;
  }
}

let double: AgentDouble;
let socket: ZunSocket | null = null;
let call: LiveVoiceCall | null = null;

beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
}, 30_000);

afterAll(async () => {
  await double?.stop();
});

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(async () => {
  call?.stop();
  call = null;
  await socket?.disconnectAndForget().catch(() => undefined);
  socket = null;
  vi.restoreAllMocks();
});

async function connectedCall(audio: ScriptedAudio, script: Parameters<AgentDouble["script"]>[0] = {}): Promise<LiveVoiceCall> {
  await double.reset({ devices: true });
  await double.script(script);
  const device = await double.addDevice();
  socket = new ZunSocket({
    store: new MemoryConnectionStore({ deviceId: device.deviceId, deviceKey: device.deviceKey, e2e: device.e2e, server: double.info.direct }),
    WebSocket: nodeWebSocket(),
  });
  await socket.connect();
  call = createLiveVoiceCall({
    id: device.deviceId,
    socket: socket as unknown as LiveCallSocket,
    releaseSlot: () => {},
    onChange: () => {},
    gate: () => true,
    webAudio: audio,
  });
  return call;
}

const startCall = (target: LiveVoiceCall) =>
  target.voice.start({ current: true, foreground: true, features: ["live_v1"], request: crypto.randomUUID() });

const captured = (seq: number): AudioCaptureFrameEvent => ({
  seq,
  samples: 320,
  sampleRate: 16000,
  pcm16Base64: pcm16ToBase64(new Int16Array(320).fill(seq * 10)),
  peak: 0.1,
  rms: 0.05,
  vadActive: true,
});

it("sends captured audio as contiguous 320-sample frames and acknowledges the agent's audio once played", async () => {
  const audio = new ScriptedAudio();
  const live = await connectedCall(audio);
  await startCall(live);
  await double.waitFor({ t: "live.start", dir: "in" });
  await vi.waitFor(() => expect(live.voice.state).toBe("listening"), { timeout: 10_000 });

  for (let seq = 0; seq < 3; seq += 1) audio.onFrame?.(captured(seq));
  await vi.waitFor(async () => expect((await double.liveState()).audioFrames).toBe(3), { timeout: 10_000 });
  expect((await double.liveState()).seqFaults).toBe(0);
  const sent = await double.log({ t: "live.audio", dir: "in" });
  expect(sent.map((entry) => entry.frame)).toMatchObject([0, 1, 2].map((seq) => ({ seq, capture_samples: 320 })));

  await double.live("reply", { samples: 4800, chunkSamples: 2400 });
  const played = await double.waitFor({ t: "live.played", dir: "in", timeoutMs: 10_000 });
  expect(played.frame).toMatchObject({ generation_epoch: 1, response_id: "resp-1" });
  expect(audio.played).toHaveLength(2);
  // The reply is over: the agent no longer reads as speaking.
  await vi.waitFor(() => expect(live.voice.state).toBe("listening"), { timeout: 10_000 });

  live.stop();
  await double.waitFor({ t: "live.stop", dir: "in" });
});

it(
  "gives up a start the agent never readies and still delivers the next chat message",
  async () => {
    const live = await connectedCall(new ScriptedAudio(), { live: { autoReady: false } });
    await startCall(live);
    await double.waitFor({ t: "live.start", dir: "in" });
    await vi.waitFor(() => expect(live.voice.error).toBe("LIVE_SETUP_TIMEOUT"), {
      timeout: LIVE_SETUP_TIMEOUT_MS + 5_000,
      interval: 200,
    });
    expect(socket?.liveActive()).toBe(false);

    socket?.sendMessage("после звонка");
    const message = await double.waitFor({ t: "msg", dir: "in", timeoutMs: 10_000 });
    expect(message.frame).toMatchObject({ text: "после звонка" });
  },
  LIVE_SETUP_TIMEOUT_MS + 20_000,
);
