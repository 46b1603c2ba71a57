// Runs inside the shell fixture of the integration tests: the page's own
// window-wide ports, created by its bootstrap, against the real native core.
// Each suite reports once through the fixture's "report" command.
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../core";
import { MemoryConnectionStore } from "../core/connection/testing/fake_socket";
import type { StoredConnection } from "../core/connection/types";
import { ZunSocket } from "../core/connection/zun_socket";
import { createLiveVoiceCall, type LiveCallSocket } from "../ui/call/liveCall";
import { hostInvoke } from "../ui/hostIpc";
import { appPlatformPorts as ports, inDesktopShell } from "../ui/singletons";
import { windowKind } from "../ui/windowKind";

type Settled = { ok: unknown } | { err: string };

const errorText = (error: unknown): string =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

const settle = (promise: Promise<unknown>): Promise<Settled> =>
  promise.then(
    (ok) => ({ ok: ok ?? null }),
    (error: unknown) => ({ err: errorText(error) }),
  );

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function portsSuite(): Promise<Record<string, unknown>> {
  await ports.kv.setItem("probe", "значение");
  const kvRead = await ports.kv.getItem("probe");
  const kvKeys = await ports.kv.getAllKeys();
  // The key-value port is the page's own storage, under the desktop prefix.
  const kvInLocalStorage = localStorage.getItem("zun.desktop.probe");
  await ports.kv.removeItem("probe");
  const kvAfterRemove = await ports.kv.getItem("probe");

  const secretSet = await settle(ports.secureStore.setItem("probe-secret", "s3cret ж"));
  const secretRead = await settle(ports.secureStore.getItem("probe-secret"));
  const secretDelete = await settle(ports.secureStore.deleteItem("probe-secret"));
  const secretAfterDelete = await settle(ports.secureStore.getItem("probe-secret"));

  // A slice comes as bytes under the same rule as a chunk; without the
  // page's header (as a picture's address would ask) it is not served at all.
  const slicePath = "zun-agents/probe/slice.bin";
  await ports.files.writeChunk(slicePath, 0, "AAECAwQFBgcICQ==", true);
  const slice = await settle(ports.files.readSlice(slicePath, 2, 5).then((bytes) => [...bytes]));
  const sliceAtEnd = await settle(ports.files.readSlice(slicePath, 8, 100).then((bytes) => [...bytes]));
  const sliceRefused = await settle(ports.files.readSlice("/etc/hostname", 0, 4));
  const chunkRefused = await settle(ports.files.readChunk("/etc/hostname", 0, 4));
  const sliceTooLong = await settle(ports.files.readSlice(slicePath, 0, 8 * 1024 * 1024 + 1));
  const sliceWithoutHeader = await settle(
    fetch(`/@file-slice?path=${encodeURIComponent(slicePath)}&offset=0&length=4`).then((answer) => answer.status),
  );

  return {
    inDesktopShell,
    slice,
    sliceAtEnd,
    sliceRefused,
    chunkRefused,
    sliceTooLong,
    sliceWithoutHeader,
    kvRead,
    kvKeys,
    kvAfterRemove,
    kvInLocalStorage,
    secretSet,
    secretRead,
    secretDelete,
    secretAfterDelete,
    // Argument errors come back as the core's own text.
    negativeOffset: await settle(ports.files.readChunk("/nonexistent", -1, 4)),
    missingValue: await settle(hostInvoke("keyring_set", { service: "zun", key: "k" })),
  };
}

async function captureSuite(): Promise<Record<string, unknown>> {
  const frames: AudioCaptureFrameEvent[] = [];
  const unlisten = await ports.audio.onCaptureFrame((frame) => frames.push(frame));
  const devices = await settle(ports.audio.listDevices());
  const selected = await settle(ports.audio.selectDevices("in:tone:0", "out:null:0"));
  const started = await settle(ports.audio.start());
  for (let i = 0; i < 200 && frames.length < 30; i += 1) await sleep(50);
  const stopped = await settle(ports.audio.stop());
  unlisten();
  const countAtStop = frames.length;
  await sleep(300);
  const first = frames[0];
  return {
    devices,
    selected,
    started,
    stopped,
    count: countAtStop,
    afterStop: frames.length - countAtStop,
    inOrder: frames.every((frame, index) => index === 0 || frame.seq === (frames[index - 1]?.seq ?? -2) + 1),
    loudest: Math.max(0, ...frames.map((frame) => frame.rms ?? 0)),
    first: first && { sampleRate: first.sampleRate, samples: first.samples, pcmLength: first.pcm16Base64.length },
  };
}

// A call with the agent the test paired in advance (its record is the "value"
// parameter), on the native audio engine: the tone device as microphone and
// the recording device as speaker. Ends once the agent's reply was played.
async function callSuite(): Promise<Record<string, unknown>> {
  const agent = JSON.parse(new URLSearchParams(location.search).get("value") ?? "null") as StoredConnection;
  const selected = await settle(ports.audio.selectDevices("in:tone:0", "out:recorder:0"));
  let captured = 0;
  const rendered: PlaybackRendered[] = [];
  const unlisten = [
    await ports.audio.onCaptureFrame(() => {
      captured += 1;
    }),
    await ports.audio.onPlaybackRendered((report) => rendered.push(report)),
  ];
  const socket = new ZunSocket({ store: new MemoryConnectionStore(agent) });
  await socket.connect();
  const states: string[] = [];
  const call = createLiveVoiceCall({
    id: agent.deviceId,
    socket: socket as unknown as LiveCallSocket,
    releaseSlot: () => {},
    onChange: () => {
      if (states.at(-1) !== call.voice.state) states.push(call.voice.state);
    },
    gate: () => true,
  });
  await call.voice.start({ current: true, foreground: true, features: ["live_v1"], request: crypto.randomUUID() });
  for (let i = 0; i < 600 && rendered.length < 2; i += 1) await sleep(50);
  await sleep(300); // the acknowledgement of the last chunk goes out
  const voiceError = call.voice.error;
  call.stop();
  await sleep(300);
  for (const off of unlisten) off();
  await socket.disconnectAndForget();
  return { selected, captured, rendered, states, voiceError };
}

const suites: Record<string, () => Promise<Record<string, unknown>>> = {
  ports: portsSuite,
  capture: captureSuite,
  call: callSuite,
};

async function run(): Promise<void> {
  const window = windowKind(location.search);
  if (window !== "main") return;
  const suite = new URLSearchParams(location.search).get("suite") ?? "";
  const body = suites[suite];
  const result = body ? await body().catch((error: unknown) => ({ error: errorText(error) })) : { error: "unknown suite" };
  await hostInvoke("report", { data: { window, suite, ...result } });
}

void run();
