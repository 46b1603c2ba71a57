// The connection against the agent double over real WebSockets: two
// independent implementations of the protocol meet here.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startAgentDouble, type AgentDouble, type Device } from "../../../tools/agent-double/client.js";
import { bytesToBase64 } from "../base64";
import { createMemoryPlatformPorts, setPlatformPorts } from "../platformPorts";
import { MemoryConnectionStore } from "./testing/fake_socket";
import { nodeWebSocket } from "./testing/node_websocket";
import type { Frame, SocketEvent, StoredConnection } from "./types";
import { ZunSocket } from "./zun_socket";
import { createHash } from "node:crypto";

// Sealing in JS and a second process: generous limits for a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

let double: AgentDouble;
const WS = nodeWebSocket();
const sockets: ZunSocket[] = [];

beforeAll(async () => {
  double = await startAgentDouble({ relays: 3 });
}, 30_000);

afterAll(async () => {
  await double?.stop();
});

beforeEach(async () => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await double.reset({ devices: true });
});

afterEach(async () => {
  for (const socket of sockets.splice(0)) await socket.disconnectAndForget().catch(() => undefined);
  vi.restoreAllMocks();
});

function relayRoom(index: number, deviceId: string): string {
  return `${double.info.relays[index]}?room=dev-${deviceId}`;
}

function open(stored: StoredConnection | null): { socket: ZunSocket; store: MemoryConnectionStore; events: SocketEvent[] } {
  const store = new MemoryConnectionStore(stored);
  const socket = new ZunSocket({ store, WebSocket: WS });
  sockets.push(socket);
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  return { socket, store, events };
}

function storedFor(device: Device, server: string, extra: Partial<StoredConnection> = {}): StoredConnection {
  return { deviceId: device.deviceId, deviceKey: device.deviceKey, e2e: device.e2e, server, ...extra };
}

function nextEvent(socket: ZunSocket, type: string, match: (frame: Frame) => boolean = () => true): Promise<Frame> {
  return new Promise((resolve) => {
    let off: (() => void) | null = null;
    let done = false;
    off = socket.subscribe((event) => {
      if (done || event.type !== type || !("frame" in event) || !match(event.frame)) return;
      done = true;
      off?.();
      resolve(event.frame);
    });
  });
}

describe("pairing and hello against the double", () => {
  it("pairs with version 2 through a relay room, then says a version-2 hello", async () => {
    const ticket = await double.pairing({ version: 2 });
    const pairing = open(null);
    const welcome = await pairing.socket.pair(ticket.relayServer, ticket.code.toLowerCase(), "Zun Desktop", null, ticket.spk);
    expect(pairing.socket.getState()).toBe("connected");
    const stored = pairing.store.stored!;
    expect(stored).toMatchObject({ deviceId: welcome.device_id, e2e: true });
    expect(stored.server).toContain(`room=dev-${stored.deviceId}`);
    const devices = await double.devices();
    expect(devices.find((d) => d.deviceId === stored.deviceId)?.deviceKey).toBe(stored.deviceKey);

    const again = open({ ...stored });
    await again.socket.connect("Zun Desktop");
    const hello = await double.waitFor({ t: "hello", dir: "in" });
    expect(hello.frame).toMatchObject({ v: 2, device_name: "Zun Desktop", app_version: "1.0.0-desktop" });
    expect(again.socket.getState()).toBe("connected");
  });

  it("a relay reached by its IP address and paired through a room stays a relay: the local link lost, the device's room brings the agent back", async () => {
    // Its addresses carry no hint: no "relay" in the host name, no room in what the welcome names.
    await double.script({ relayRooms: false });
    const ticket = await double.pairing({ version: 2 });
    const relay = double.info.relays[0] as string;
    const c = open(null);
    const welcome = await c.socket.pair(relay, ticket.code, "Zun Desktop", ticket.relayRoom, ticket.spk);
    const deviceRoom = `${relay}?room=dev-${String(welcome.device_id)}`;
    expect(c.store.stored?.server).toBe(deviceRoom);
    await c.socket.maybeSwitchToLan();
    expect(c.socket.getActiveServer()).toBe(double.info.lan);
    const since = (await double.log()).at(-1)?.seq ?? 0;
    await double.fault({ kind: "lan_down" });
    await double.fault({ kind: "close", code: 1001, reason: "gone" });
    await vi.waitFor(() => expect(c.socket.getActiveServer()).toContain("room=dev-"), { timeout: 15_000 });
    await vi.waitFor(() => expect(c.socket.getState()).toBe("connected"), { timeout: 15_000 });
    const joins = (await double.log({ t: "join", dir: "event", since })).map((entry) => entry.frame);
    expect(joins).toEqual([{ role: "frontend", room: `dev-${String(welcome.device_id)}` }]);
    // The welcome's relay address, bare as it came, did not replace the stored one.
    expect(c.store.stored?.server).toBe(deviceRoom);
  });

  it("pairs with version 1 directly, then upgrades to encryption on the first connect", async () => {
    await double.script({ localServer: null });
    const ticket = await double.pairing({ version: 1 });
    const pairing = open(null);
    await pairing.socket.pair(ticket.direct, ticket.code, "Zun Desktop");
    const stored = pairing.store.stored!;
    expect(stored.e2e).toBe(false);
    expect(stored.server).toBe(ticket.direct);

    const first = open({ ...stored });
    const welcome = await first.socket.connect();
    expect(welcome.features).toContain("e2e");
    expect(first.store.stored?.e2e).toBe(true);
    const log = await double.log({ t: "hello", dir: "in" });
    expect(log.at(-1)?.frame).toMatchObject({ v: 1, upgrade_e2e: true });

    const second = open({ ...first.store.stored! });
    await second.socket.connect();
    const hellos = await double.log({ t: "hello", dir: "in" });
    expect(hellos.at(-1)?.frame).toMatchObject({ v: 2 });
  });

  it("goes to the local network first, and to the relays ranked by round trip", async () => {
    const device = await double.addDevice();
    await double.script({ relays: "auto", relayRttMs: 5 });
    await double.relay(0, { probeDelayMs: 300 });
    await double.relay(2, { probeSilent: true });
    const relays = double.info.relays.map((url, index) => ({ url: relayRoom(index, device.deviceId), server_rtt_ms: 5 }));
    const viaRelays = open(storedFor(device, relayRoom(0, device.deviceId), { relays }));
    await viaRelays.socket.connect();
    expect(viaRelays.socket.getActiveServer().startsWith(double.info.relays[1] as string)).toBe(true);
    // the welcome announced the agent's local address
    expect(viaRelays.store.stored?.localServer).toBe(double.info.lan);

    const viaLan = open({ ...viaRelays.store.stored! });
    await viaLan.socket.connect();
    expect(viaLan.socket.getActiveServer()).toBe(double.info.lan);
  });

  it("moves a relay connection to the local network when that answers", async () => {
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    expect(c.socket.getActiveServer()).toContain("room=dev-");
    await c.socket.maybeSwitchToLan();
    expect(c.socket.getActiveServer()).toBe(double.info.lan);
    expect(c.socket.getState()).toBe("connected");
  });

  it("reports a taken relay room before the welcome", async () => {
    const device = await double.addDevice();
    await double.fault({ kind: "room_taken", room: `dev-${device.deviceId}`, count: 1 });
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await expect(c.socket.connect()).rejects.toThrow("relay_conflict_4409");
    expect(c.socket.getState()).toBe("error");
    expect(c.socket.reconnectTimer).not.toBeNull();
  });

  it("refuses a plain paired frame a relay injects, keeping the stored key", async () => {
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    const failed = nextEvent(c.socket, "error", (frame) => frame.code === "bad_frame");
    await double.relay(0, {
      inject: { room: `dev-${device.deviceId}`, text: JSON.stringify({ t: "paired", device_id: "evil", device_key: "A".repeat(43) }) },
    });
    expect((await failed).message).toBe("Unexpected paired frame");
    expect(c.store.stored?.deviceKey).toBe(device.deviceKey);
    expect(c.store.calls).not.toContain("savePaired");
  });

  it("a device every route refuses keeps the stored agent and tries again later", async () => {
    const stranger: Device = { deviceId: "stranger-1", deviceKey: "B".repeat(42) + "A", e2e: true, name: "x" };
    const relays = [0, 1].map((index) => ({ url: relayRoom(index, stranger.deviceId), server_rtt_ms: 5 }));
    const c = open(storedFor(stranger, relayRoom(0, stranger.deviceId), { relays }));
    await expect(c.socket.connect()).rejects.toThrow("unauthorized");
    // The refusals came plain: nobody vouches for them, so the back-off goes on.
    expect(c.socket.getState()).toBe("error");
    expect(c.socket.reconnectTimer).not.toBeNull();
    c.socket.cancelReconnect();
    expect(c.store.stored?.deviceKey).toBe(stranger.deviceKey);
    // both relays were asked before giving up
    const refusals = await double.log({ t: "unauthorized", dir: "event" });
    expect(refusals).toHaveLength(2);
    expect(JSON.stringify(c.events)).not.toContain("unknown device");
  });

  it("a relay that answers the hello with a plain unauthorized costs only that route", async () => {
    const device = await double.addDevice();
    const room = `dev-${device.deviceId}`;
    await double.relay(1, { probeDelayMs: 200 });
    await double.relay(0, {
      intercept: { room, text: JSON.stringify({ t: "error", code: "unauthorized", message: "Pair again at example.org" }) },
    });
    const relays = [0, 1].map((index) => ({ url: relayRoom(index, device.deviceId), server_rtt_ms: 5 }));
    const c = open(storedFor(device, relayRoom(0, device.deviceId), { relays }));
    await c.socket.connect();
    expect(c.socket.getState()).toBe("connected");
    expect(c.socket.getActiveServer().startsWith(double.info.relays[1] as string)).toBe(true);
    expect((await double.log({ t: "(intercepted)" })).length).toBe(1);
    expect(c.store.stored?.deviceKey).toBe(device.deviceKey);
    expect(JSON.stringify(c.events)).not.toContain("example.org");
  });

  it("a plain unauthorized a relay injects into the authenticated link is an unverified error: link and pairing stay", async () => {
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    const states: string[] = [];
    c.socket.subscribe((event) => {
      if (event.type === "state") states.push(event.state);
    });
    const hellos = (await double.log({ t: "hello", dir: "in" })).length;
    const refused = nextEvent(c.socket, "error");
    await double.relay(0, {
      inject: {
        room: `dev-${device.deviceId}`,
        text: JSON.stringify({ t: "error", code: "unauthorized", message: "Pair again at example.org" }),
      },
    });
    expect(await refused).toEqual({ t: "error", code: "unauthorized", message: "Unverified error frame", unverified: true });
    const reply = nextEvent(c.socket, "message");
    c.socket.sendText("still paired?");
    expect((await reply).text).toBeTruthy();
    expect(states).toEqual(["connected"]);
    expect((await double.log({ t: "hello", dir: "in" })).length).toBe(hellos);
    expect(c.store.stored?.deviceKey).toBe(device.deviceKey);
    expect(JSON.stringify(c.events)).not.toContain("example.org");
  });

  it("a plain error the agent sends for a request fails that request only", async () => {
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    await double.fault({ kind: "plain_error", t: "archive_list", code: "busy" });
    await expect(c.socket.requestArchivePage()).rejects.toThrow("busy");
    await expect(c.socket.requestArchivePage()).resolves.toMatchObject({ t: "archive_list_result" });
    // A download ends at once, not at its deadline a minute later, and a later one comes.
    setPlatformPorts(createMemoryPlatformPorts());
    const file = await double.addArchiveFile({ id: "pic-1", name: "pic.png", dataBase64: bytesToBase64(new Uint8Array([1, 2, 3])) });
    await double.fault({ kind: "plain_error", t: "file_get", code: "busy" });
    await expect(c.socket.requestFile(file.id)).rejects.toThrow("busy");
    await expect(c.socket.requestFile(file.id)).resolves.toMatch(/^zun-archive\//);
    // A history request names itself, so its refusal can be told from any other.
    await double.fault({ kind: "plain_error", t: "history", code: "busy" });
    const refusal = nextEvent(c.socket, "error");
    const req = c.socket.requestHistory();
    expect(await refusal).toMatchObject({ code: "busy", req, unverified: true });
    expect(c.socket.getState()).toBe("connected");
    expect((await double.log({ t: "hello", dir: "in" })).length).toBe(1);
  });

  it("a download the agent describes past the limits ends with that reason, not as a lost link", async () => {
    const device = await double.addDevice();
    const c = open(storedFor(device, double.info.direct));
    await c.socket.connect();
    setPlatformPorts(createMemoryPlatformPorts());
    const file = await double.addArchiveFile({ id: "big-chunks", name: "a.bin", dataBase64: bytesToBase64(new Uint8Array(10)), chunkSize: 524_289 });
    await expect(c.socket.requestFile(file.id)).rejects.toMatchObject({ code: "malformed" });
  });
});

describe("wire protection against the double", () => {
  async function connectedToDouble() {
    const device = await double.addDevice();
    const c = open(storedFor(device, double.info.direct));
    await c.socket.connect();
    return { ...c, device };
  }

  it.each([
    [{ kind: "plain_frame" as const }, "Plaintext frame on E2E connection"],
    [{ kind: "replay" as const }, "Replayed or rolled-back E2E counter"],
    [{ kind: "wrong_prefix" as const }, "Nonce prefix changed within connection"],
    [{ kind: "unknown_type" as const, type: "mystery" }, "Unknown Zun frame type: mystery"],
  ])("%o closes with 4003 and reconnects", async (fault, message) => {
    const c = await connectedToDouble();
    if (fault.kind === "replay") {
      c.socket.requestSessions();
      await double.waitFor({ t: "sessions", dir: "out" });
    }
    const failed = nextEvent(c.socket, "error", (frame) => frame.code === "bad_frame");
    const since = (await double.log()).at(-1)?.seq ?? 0;
    await double.fault(fault);
    expect((await failed).message).toBe(message);
    const closed = await double.waitFor({ t: "close", dir: "event", since });
    expect(closed.text ?? JSON.stringify(closed.frame)).toContain("4003");
    await vi.waitFor(() => expect(c.socket.getState()).toBe("connected"), { timeout: 5_000 });
  });

  it("answers the agent's ping with a plain pong and measures the round trip", async () => {
    const c = await connectedToDouble();
    const rtts: (number | null)[] = [];
    c.socket.subscribeRtt((rtt) => rtts.push(rtt));
    await vi.waitFor(() => expect(typeof c.socket.getLastRttMs()).toBe("number"));
    const since = (await double.log()).at(-1)?.seq ?? 0;
    await double.fault({ kind: "ping" });
    const pong = await double.waitFor({ t: "pong", dir: "in", since });
    expect(pong.sealed).toBe(false);
  });

  it("follows the agent's key change and stores the new key once a frame opens under it", async () => {
    const c = await connectedToDouble();
    await double.rekey();
    await double.waitFor({ t: "rekeyed", dir: "event" });
    const reply = nextEvent(c.socket, "message");
    c.socket.sendText("after the key change");
    expect((await reply).text).toBeTruthy();
    const devices = await double.devices();
    expect(devices.find((d) => d.deviceId === c.device.deviceId)?.deviceKey).toBe(c.store.stored?.deviceKey);
    expect(c.store.stored?.deviceKey).not.toBe(c.device.deviceKey);
    expect(c.store.stored?.nextDeviceKey).toBeUndefined();
  });
});

describe("a key change the link interrupts", () => {
  /** An agent reachable only through the first relay. */
  async function onRelay() {
    await double.script({ localServer: null, relays: [] });
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    return { ...c, device, room: `dev-${device.deviceId}` };
  }

  async function agentKey(deviceId: string): Promise<string | undefined> {
    return (await double.devices()).find((d) => d.deviceId === deviceId)?.deviceKey;
  }

  it.each([
    // The relay loses the answer with the link: the agent keeps the old key.
    ["the answer is lost", "lost" as const],
    // The agent takes the answer, and the link breaks before anything comes back under the new key.
    ["the answer is taken", "taken" as const],
  ])("%s: the next hello reaches the agent with the key it holds", async (_name, fate) => {
    const c = await onRelay();
    const since = (await double.log()).at(-1)?.seq ?? 0;
    if (fate === "lost") await double.relay(0, { dropSealed: { room: c.room } });
    await double.rekey();
    if (fate === "taken") {
      await double.waitFor({ t: "rekeyed", dir: "event", since });
      // Held frames could prove the key on this link; the break comes first.
      await double.fault({ kind: "close", code: 4000, reason: "gone" });
    }
    await vi.waitFor(() => expect(c.socket.getState()).toBe("connecting"));
    await vi.waitFor(() => expect(c.socket.getState()).toBe("connected"), { timeout: 15_000 });
    const held = await agentKey(c.device.deviceId);
    expect(held === c.device.deviceKey).toBe(fate === "lost");
    expect(c.store.stored?.deviceKey).toBe(held);
    expect(c.store.stored?.nextDeviceKey).toBeUndefined();
    // The newer key goes first: only an agent that never got it sees a hello it cannot verify.
    expect((await double.devices()).find((d) => d.deviceId === c.device.deviceId)?.badMacs).toBe(fate === "lost" ? 1 : 0);
    const reply = nextEvent(c.socket, "message");
    c.socket.sendText("after the break");
    expect((await reply).text).toBeTruthy();
  });

  it("one forged refusal of a hello costs one attempt, and the back-off brings the agent back", async () => {
    const c = await onRelay();
    const refusal = JSON.stringify({ t: "error", code: "unauthorized", message: "Pair again at example.org" });
    await double.relay(0, { intercept: { room: c.room, text: refusal } });
    const since = (await double.log()).at(-1)?.seq ?? 0;
    await double.fault({ kind: "close", code: 4000, reason: "gone" });
    await double.waitFor({ t: "(intercepted)", since });
    await double.relay(0, { intercept: { room: c.room, text: null } });
    await vi.waitFor(() => expect(c.socket.getState()).toBe("connected"), { timeout: 15_000 });
    expect(c.store.stored?.deviceKey).toBe(c.device.deviceKey);
    expect(JSON.stringify(c.events)).not.toContain("example.org");
  });
});

describe("requests against the double", () => {
  async function connectedToDouble() {
    const device = await double.addDevice();
    const c = open(storedFor(device, relayRoom(0, device.deviceId)));
    await c.socket.connect();
    return c;
  }

  it("a message is acknowledged and answered", async () => {
    const c = await connectedToDouble();
    const ack = nextEvent(c.socket, "ack");
    const reply = nextEvent(c.socket, "message");
    const id = c.socket.sendText("hello");
    expect((await ack).id).toBe(id);
    expect(await reply).toMatchObject({ t: "msg" });
  });

  it("every request kind gets its answer", async () => {
    const c = await connectedToDouble();
    const tasks = nextEvent(c.socket, "tasks_result");
    const tasksReq = c.socket.requestTasks();
    expect((await tasks).req).toBe(tasksReq);
    const channels = nextEvent(c.socket, "channels_result");
    c.socket.requestChannels();
    await channels;
    const devices = nextEvent(c.socket, "devices_list_result");
    c.socket.requestDevicesList();
    await devices;
    const sessions = nextEvent(c.socket, "sessions");
    c.socket.requestSessions();
    await sessions;
    const history = nextEvent(c.socket, "history");
    c.socket.requestHistory();
    await history;
    const picked = nextEvent(c.socket, "pick_result");
    c.socket.sendPick("picker-1", "model-a", "provider-a");
    await picked;
    await expect(c.socket.requestArchivePage()).resolves.toMatchObject({ t: "archive_list_result" });
    await expect(c.socket.requestMessageStatus(["m-1", "m-2"])).resolves.toMatchObject({ t: "msg_status_result" });
    await expect(c.socket.prepareBackgroundMedia("media-1", { files: [] })).resolves.toMatchObject({ t: "media_prepared" });
  });

  it("requests the agent does not offer fail without writing", async () => {
    await double.script({ features: ["history"] });
    const c = await connectedToDouble();
    await expect(c.socket.requestArchivePage()).rejects.toThrow("archive_list_unsupported");
    await expect(c.socket.prepareBackgroundMedia("m", {})).rejects.toThrow("unsupported");
    expect(await double.log({ t: "archive_list", dir: "in" })).toEqual([]);
  });

  it("uploads a file of several chunks that the agent checks by digest, and fails on bad_upload", async () => {
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    const bytes = new Uint8Array(600_000).map((_, i) => (i * 7) % 256);
    await ports.files.writeChunk("/tmp/upload.bin", 0, bytes, true);
    const c = await connectedToDouble();
    const id = await c.socket.uploadLargeFile("/tmp/upload.bin", "upload.bin", "application/octet-stream", bytes.length);
    const upload = (await double.uploads()).find((u) => u.id === id);
    expect(upload).toMatchObject({ size: 600_000, received: 600_000 });
    expect(upload?.sha256).toBe(createHash("sha256").update(bytes).digest("hex"));

    await double.fault({ kind: "bad_upload" });
    await expect(c.socket.uploadLargeFile("/tmp/upload.bin", "upload.bin", "application/octet-stream", bytes.length)).rejects.toThrow();
    await vi.waitFor(async () => expect((await double.log({ t: "upload_abort", dir: "in" })).length).toBe(1), { timeout: 5_000 });
  });

  it("fails every upload on a plain bad_upload, and tells the agent of an upload a lost link cut once the link is back", async () => {
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    const size = 8 * 1024 * 1024;
    await ports.files.writeChunk("/tmp/cut.bin", 0, new Uint8Array(size), true);
    const c = await connectedToDouble();

    await double.fault({ kind: "plain_error", t: "upload_start", code: "bad_upload", count: -1 });
    await expect(c.socket.uploadLargeFile("/tmp/cut.bin", "cut.bin", "application/octet-stream", size)).rejects.toThrow("bad_upload");
    await double.fault({ kind: "clear" });

    const cut = c.socket.uploadLargeFile("/tmp/cut.bin", "cut.bin", "application/octet-stream", size);
    cut.catch(() => undefined);
    let id = "";
    await vi.waitFor(async () => {
      const receiving = (await double.uploads()).find((u) => u.status === "receiving" && u.received > 0);
      expect(receiving).toBeDefined();
      id = receiving!.id;
    }, { timeout: 10_000, interval: 5 });
    await double.fault({ kind: "close", code: 4000, reason: "drop", conn: "all" });
    await expect(cut).rejects.toThrow();
    await vi.waitFor(async () => expect((await double.uploads()).find((u) => u.id === id)?.status).toBe("aborted"), { timeout: 15_000 });
    expect((await double.log({ t: "upload_abort", dir: "in" })).map((entry) => entry.frame?.id)).toContain(id);
  });

  it("downloads a 1 MiB archive file over the encrypted link and stores exactly its bytes", async () => {
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    const content = new Uint8Array(1024 * 1024);
    for (let i = 0; i < content.length; i += 1) content[i] = (i * 31 + 7) & 0xff;
    const file = await double.addArchiveFile({ id: "report-1mib", name: "report.bin", dataBase64: bytesToBase64(content) });
    const device = await double.addDevice({ e2e: true });
    const c = open(storedFor(device, double.info.direct));
    await c.socket.connect();
    const path = await c.socket.requestFile(file.id);
    expect(path.startsWith("zun-archive/")).toBe(true);
    const pieces: Buffer[] = [];
    for (let offset = 0; ; ) {
      const chunk = await ports.files.readChunk(path, offset, 256 * 1024);
      pieces.push(Buffer.from(chunk.dataBase64, "base64"));
      offset += chunk.bytesRead;
      if (chunk.eof) break;
    }
    const stored = Buffer.concat(pieces);
    expect(stored.length).toBe(content.length);
    expect(createHash("sha256").update(stored).digest("hex")).toBe(file.sha256);
  });

  it("pauses a download while a call runs and releases it when the start is abandoned", async () => {
    await double.script({ live: { autoReady: false } });
    const c = await connectedToDouble();
    c.socket.sendLive({
      t: "live.start",
      v: 1,
      request_id: "11111111-2222-3333-4444-555555555555",
      audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
    });
    await double.waitFor({ t: "live.start", dir: "in" });
    expect(() => c.socket.sendText("during the call")).toThrow("LIVE_BULK_PAUSED");
    const paused = nextEvent(c.socket, "error", (frame) => frame.code === "live_bulk_paused");
    const waiting = c.socket.waitForLiveEnd();
    await paused;
    c.socket.abandonLiveStart("11111111-2222-3333-4444-555555555555");
    await expect(waiting).resolves.toBeUndefined();
    expect(() => c.socket.sendText("after the call")).not.toThrow();
  });
});
