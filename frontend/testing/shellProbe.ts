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
  await ports.files.writeChunk(slicePath, 0, Uint8Array.of(0, 1, 2, 3, 4, 5, 6, 7, 8, 9), true);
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

const readAll = (path: string): Promise<Settled> => settle(ports.files.readSlice(path, 0, 1 << 20).then((bytes) => [...bytes]));

// A slice's bytes go to the core as the body of a request on the page's own
// scheme, under the rules of the bridge's write_file_chunk, whose answers the
// refusals are compared with.
async function writesSuite(): Promise<Record<string, unknown>> {
  const path = "zun-agents/probe/written.bin";
  const counts = [
    await ports.files.writeChunk(path, 0, Uint8Array.of(1, 2, 3), true, true),
    await ports.files.writeChunk(path, 3, Uint8Array.of(4, 5), false, true),
  ];
  // The version under way is not in place before its last slice.
  const beforeLast = await readAll(path);
  counts.push(await ports.files.writeChunk(path, 5, new Uint8Array(0), false, false));
  const written = await readAll(path);
  counts.push(await ports.files.writeChunk(path, 1, Uint8Array.of(9), false));
  const inPlace = await readAll(path);

  // Two files written at once, each slice by slice, each whole in its order.
  const slices = (first: number) => Array.from({ length: 4 }, (_, n) => Uint8Array.of(first + n, first + n));
  const writeAll = async (to: string, first: number) => {
    for (const [n, bytes] of slices(first).entries()) await ports.files.writeChunk(to, n * 2, bytes, n === 0, n < 3);
  };
  await Promise.all([writeAll("zun-agents/probe/a.bin", 10), writeAll("zun-archive/probe/b.bin", 20)]);
  const together = [await readAll("zun-agents/probe/a.bin"), await readAll("zun-archive/probe/b.bin")];

  const refusedWrites = [];
  for (const refusedPath of ["/etc/zun-probe", "config/zun-probe", "zun-agents/../zun-probe"]) {
    refusedWrites.push({
      scheme: await settle(ports.files.writeChunk(refusedPath, 0, Uint8Array.of(1), true)),
      command: await settle(hostInvoke("write_file_chunk", { path: refusedPath, offset: 0, dataBase64: "AQ==", truncate: true })),
    });
  }
  const eightMiB = await settle(ports.files.writeChunk("zun-agents/probe/eight.bin", 0, new Uint8Array(8 * 1024 * 1024), true));
  const longer = await settle(ports.files.writeChunk("zun-agents/probe/nine.bin", 0, new Uint8Array(8 * 1024 * 1024 + 1), true));
  const nineLeft = await readAll("zun-agents/probe/nine.bin");

  const put = (query: string, init: RequestInit) =>
    settle(fetch(`/@file-write?${query}`, init).then(async (answer) => [answer.status, await answer.text()]));
  const query = `path=${encodeURIComponent("zun-agents/probe/raw.bin")}&offset=0&truncate=true&more=false`;
  const header = { "X-Zun-File-Slice": "1" };
  const raw = {
    put: await put(query, { method: "PUT", headers: header, body: Uint8Array.of(7, 7) }),
    // Not served at all without the page's header: fetch() fails rather than answering a status.
    withoutHeader: await put(query, { method: "PUT", body: Uint8Array.of(6) }),
    get: await put(query, { headers: header }),
    post: await put(query, { method: "POST", headers: header, body: Uint8Array.of(6) }),
    withoutMore: await put(query.replace("&more=false", ""), { method: "PUT", headers: header, body: Uint8Array.of(6) }),
    badOffset: await put(query.replace("offset=0", "offset=-1"), { method: "PUT", headers: header, body: Uint8Array.of(6) }),
  };
  const rawLeft = await readAll("zun-agents/probe/raw.bin");
  return { counts, beforeLast, written, inPlace, together, refusedWrites, eightMiB, longer, nineLeft, raw, rawLeft };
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
  writes: writesSuite,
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
