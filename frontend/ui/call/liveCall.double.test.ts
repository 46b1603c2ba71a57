// A call over a real connection to the agent double: the frames the double
// reads are the ones a phone-side agent would get.
import { afterAll, afterEach, beforeAll, expect, it, vi } from "vitest";
import { type AgentDouble, startAgentDouble } from "../../../tools/agent-double/client.js";
import type { AudioCaptureFrameEvent } from "../../core";
import { MemoryConnectionStore } from "../../core/connection/testing/fake_socket";
import { nodeWebSocket } from "../../core/connection/testing/node_websocket";
import { ZunSocket } from "../../core/connection/zun_socket";
import { createLiveVoiceCall, type LiveCallSocket } from "./liveCall";
import { pcm16ToBase64 } from "./pcm16";
import { WebAudioIo } from "./webAudioIo";

vi.setConfig({ testTimeout: 30_000 });

// Stands in for the microphone: the test hands the call its frames.
class ScriptedMicrophone extends WebAudioIo {
  onFrame: ((frame: AudioCaptureFrameEvent) => void) | null = null;
  override async start(onFrame: (frame: AudioCaptureFrameEvent) => void): Promise<void> {
    this.onFrame = onFrame;
  }
  override async stop(): Promise<void> {
    this.onFrame = null;
  }
}

let double: AgentDouble;
let socket: ZunSocket | null = null;

beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
}, 30_000);

afterAll(async () => {
  await double?.stop();
});

afterEach(async () => {
  await socket?.disconnectAndForget().catch(() => undefined);
  vi.restoreAllMocks();
});

it("starts a live session and sends captured audio as 320-sample frames", async () => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await double.reset({ devices: true });
  const device = await double.addDevice();
  socket = new ZunSocket({
    store: new MemoryConnectionStore({ deviceId: device.deviceId, deviceKey: device.deviceKey, e2e: device.e2e, server: double.info.direct }),
    WebSocket: nodeWebSocket(),
  });
  await socket.connect();

  const microphone = new ScriptedMicrophone();
  const call = createLiveVoiceCall({
    id: device.deviceId,
    socket: socket as unknown as LiveCallSocket,
    releaseSlot: () => {},
    onChange: () => {},
    gate: () => true,
    webAudio: microphone,
  });
  await call.voice.start({ current: true, foreground: true, features: ["live_v1"], request: crypto.randomUUID() });
  await double.waitFor({ t: "live.start", dir: "in" });
  await vi.waitFor(() => expect(call.voice.state).toBe("listening"), { timeout: 10_000 });

  const frame = (seq: number): AudioCaptureFrameEvent => ({
    seq,
    samples: 320,
    sampleRate: 16000,
    pcm16Base64: pcm16ToBase64(new Int16Array(320).fill(seq * 10)),
    peak: 0.1,
    rms: 0.05,
    vadActive: true,
  });
  for (let seq = 0; seq < 3; seq += 1) microphone.onFrame?.(frame(seq));

  await vi.waitFor(async () => expect((await double.liveState()).audioFrames).toBe(3), { timeout: 10_000 });
  const state = await double.liveState();
  expect(state.seqFaults).toBe(0);
  const audio = await double.waitFor({ t: "live.audio", dir: "in" });
  expect(audio.frame).toMatchObject({ seq: 0, capture_samples: 320 });
  call.stop();
  await double.waitFor({ t: "live.stop", dir: "in" });
});
