import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { base64UrlDecode, helloV2Mac, x25519PublicKey, x25519SharedSecret, deriveDeviceKey, base64UrlEncode } from "./deps";
import { createMemoryPlatformPorts, setPlatformPorts } from "../platformPorts";
import { createFakeWebSocket, flush, MemoryConnectionStore, type FakeWebSocketClass } from "./testing/fake_socket";
import { DEVICE_ID, DEVICE_KEY, DEVICE_KEY_BYTES, FakeAgentKeys, welcomeFrame } from "./testing/fake_agent";
import type { SocketEvent, StoredConnection } from "./types";
import { ZunSocket } from "./zun_socket";

const RELAY = "ws://relay.test:9000/ws?room=dev-dev-test-1";

function stored(extra: Partial<StoredConnection> = {}): StoredConnection {
  return { deviceId: DEVICE_ID, deviceKey: DEVICE_KEY, e2e: true, server: "ws://127.0.0.1:8790/ws", ...extra };
}

let WS: FakeWebSocketClass;

beforeEach(() => {
  WS = createFakeWebSocket();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function track(socket: ZunSocket): SocketEvent[] {
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  return events;
}

/** Opens the newest socket, checks its hello and answers with a sealed welcome. */
async function acceptHello(match = "", welcome = welcomeFrame()): Promise<FakeAgentKeys> {
  await flush();
  const ws = WS.last(match);
  ws.open();
  const agent = new FakeAgentKeys();
  ws.receive(agent.seal(welcome as never));
  await flush(20);
  return agent;
}

describe("connect", () => {
  it("without a stored agent goes to pairing", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    await expect(socket.connect()).rejects.toThrow("pairing_required");
    expect(socket.getState()).toBe("pairing");
    expect(WS.instances).toHaveLength(0);
  });

  it("runs one flight at a time and reaches connected with a version-2 hello", async () => {
    const store = new MemoryConnectionStore(stored());
    const socket = new ZunSocket({ store, WebSocket: WS });
    const events = track(socket);
    const first = socket.connect("Zun Desktop");
    expect(socket.connect("Zun Desktop")).toBe(first);
    await flush();
    expect(WS.instances).toHaveLength(1);
    const ws = WS.last();
    ws.open();
    const hello = JSON.parse(ws.sent[0] as string);
    expect(hello).toMatchObject({ t: "hello", v: 2, device_id: DEVICE_ID, device_name: "Zun Desktop", app_version: "1.0.0-desktop" });
    expect(hello.lan_plaintext).toBeUndefined();
    const mac = helloV2Mac(DEVICE_KEY_BYTES, DEVICE_ID, base64UrlDecode(hello.nonce_c, 16), "1.0.0-desktop");
    expect(hello.mac).toBe(base64UrlEncode(mac));
    const agent = new FakeAgentKeys();
    ws.receive(agent.seal(welcomeFrame({ local_server: "ws://192.168.1.20:8790/ws" }) as never));
    await expect(first).resolves.toMatchObject({ t: "welcome" });
    expect(socket.getState()).toBe("connected");
    expect(store.stored?.localServer).toBe("ws://192.168.1.20:8790/ws");
    expect(events.map((e) => e.type)).toEqual(["state", "cache_timer", "state", "state", "welcome"]);
    // the keep-alive probes at once, plain
    expect(JSON.parse(ws.sent.at(-1) as string)).toEqual({ t: "ping" });
  });

  it("a newer connect cancels the older attempt", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored()), WebSocket: WS });
    const first = socket.connect();
    await flush();
    const forgetting = socket.disconnectAndForget();
    await expect(first).rejects.toThrow("connection_cancelled");
    await forgetting;
    expect(socket.getState()).toBe("disconnected");
    await expect(socket.getStoredConnection()).resolves.toBeNull();
  });

  it("tries the local address first and falls back to the stored server", async () => {
    vi.useFakeTimers();
    const store = new MemoryConnectionStore(stored({ localServer: "ws://192.168.1.20:8790/ws", server: RELAY }));
    const socket = new ZunSocket({ store, WebSocket: WS });
    const connecting = socket.connect();
    await flush();
    expect(WS.last().url).toBe("ws://192.168.1.20:8790/ws");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(WS.last().url).toBe("ws://relay.test:9000/ws?room=dev-dev-test-1&role=frontend");
    await acceptHello("relay.test");
    await expect(connecting).resolves.toMatchObject({ t: "welcome" });
  });

  it("never tries a plain local address for a version-1 agent or outside private ranges", async () => {
    for (const [localServer, e2e] of [
      ["ws://192.168.1.20:8790/ws", false],
      ["ws://8.8.8.8:8790/ws", true],
    ] as const) {
      WS = createFakeWebSocket();
      const socket = new ZunSocket({ store: new MemoryConnectionStore(stored({ localServer, e2e, server: "wss://agent.example/ws" })), WebSocket: WS });
      void socket.connect().catch(() => undefined);
      await flush();
      expect(WS.instances.map((s) => s.url)).toEqual(["wss://agent.example/ws"]);
    }
  });

  it("ranks relays by probe plus agent round trip and ends with the stored server", async () => {
    vi.useFakeTimers();
    const relays = [
      { url: "ws://relay-a.test/ws", server_rtt_ms: 500 },
      { url: "ws://relay-b.test/ws", server_rtt_ms: null },
      { url: "ws://relay-c.test/ws", server_rtt_ms: 10 },
    ];
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored({ server: RELAY, relays })), WebSocket: WS });
    const connecting = socket.connect();
    connecting.catch(() => undefined);
    await flush();
    const probes = WS.instances.filter((s) => s.url.includes("role=probe"));
    expect(probes).toHaveLength(3);
    const [a, b] = probes as [(typeof probes)[0], (typeof probes)[0]];
    a.open();
    b.open();
    expect(a.sent).toEqual(["0"]);
    await vi.advanceTimersByTimeAsync(20);
    a.receive("pong");
    b.receive("pong");
    expect(a.sent).toEqual(["0", "1"]);
    await vi.advanceTimersByTimeAsync(20);
    a.receive("pong");
    b.receive("pong");
    // relay-c never answers: dropped after the probe limit
    await vi.advanceTimersByTimeAsync(1_500);
    const attempts = () => WS.instances.filter((s) => s.url.includes("role=frontend")).map((s) => s.url.split("?")[0]);
    expect(attempts()).toEqual(["ws://relay-b.test/ws"]);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(attempts()).toEqual(["ws://relay-b.test/ws", "ws://relay-a.test/ws"]);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(attempts()).toEqual(["ws://relay-b.test/ws", "ws://relay-a.test/ws", "ws://relay.test:9000/ws"]);
    await vi.advanceTimersByTimeAsync(8_000);
    await expect(connecting).rejects.toThrow("connection_timeout");
    expect(socket.getState()).toBe("error");
  });

  it("answers a ping before the welcome with a plain pong", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored()), WebSocket: WS });
    const connecting = socket.connect();
    await flush();
    const ws = WS.last();
    ws.open();
    ws.receive({ t: "ping" });
    await flush();
    expect(JSON.parse(ws.sent.at(-1) as string)).toEqual({ t: "pong" });
    ws.receive(new FakeAgentKeys().seal(welcomeFrame() as never));
    await expect(connecting).resolves.toBeTruthy();
  });

  it("fails a welcome that names another agent", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored()), WebSocket: WS });
    const connecting = socket.connect();
    await acceptHello("", welcomeFrame({ device_id: "someone-else" }));
    await expect(connecting).rejects.toThrow("device_identity_mismatch");
    expect(socket.getState()).toBe("error");
  });

  it("closes 4409 before the welcome as relay_conflict_4409", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored()), WebSocket: WS });
    const connecting = socket.connect();
    await flush();
    WS.last().open();
    WS.last().serverClose(4409, "room taken");
    await expect(connecting).rejects.toThrow("relay_conflict_4409");
  });

  it("refuses an injected paired frame on a connect socket", async () => {
    const store = new MemoryConnectionStore(stored());
    const socket = new ZunSocket({ store, WebSocket: WS });
    const events = track(socket);
    const connecting = socket.connect();
    await flush();
    const ws = WS.last();
    ws.open();
    ws.receive({ t: "paired", device_id: DEVICE_ID, device_key: base64UrlEncode(new Uint8Array(32)) });
    await expect(connecting).rejects.toThrow("protocol_error");
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    expect(events).toContainEqual({ type: "error", frame: { t: "error", code: "bad_frame", message: "Unexpected paired frame" } });
    expect(store.stored?.deviceKey).toBe(DEVICE_KEY);
  });

  it("a plain unauthorized keeps the pairing and the back-off; a sealed one removes the pairing and stops", async () => {
    for (const sealed of [false, true]) {
      WS = createFakeWebSocket();
      const store = new MemoryConnectionStore(stored());
      const socket = new ZunSocket({ store, WebSocket: WS });
      const connecting = socket.connect();
      await flush();
      const ws = WS.last();
      ws.open();
      const frame = { t: "error", code: "unauthorized", message: "unknown device" };
      ws.receive(sealed ? new FakeAgentKeys().seal(frame as never) : frame);
      await expect(connecting).rejects.toThrow("unauthorized");
      expect(socket.getState()).toBe(sealed ? "pairing" : "error");
      expect(socket.reconnectTimer === null).toBe(sealed);
      expect(store.stored === null).toBe(sealed);
      socket.cancelReconnect();
    }
  });

  it("a local-network unauthorized of a relay-paired agent goes on to the relay and keeps the pairing", async () => {
    const store = new MemoryConnectionStore(stored({ server: RELAY, localServer: "wss://192.168.1.5:8790/ws" }));
    const socket = new ZunSocket({ store, WebSocket: WS });
    const events = track(socket);
    const connecting = socket.connect();
    await flush();
    const local = WS.last("192.168.1.5");
    local.open();
    local.receive({ t: "error", code: "unauthorized", message: "unknown device" });
    await acceptHello("relay.test");
    await expect(connecting).resolves.toMatchObject({ t: "welcome" });
    expect(events.filter((e) => e.type === "error")).toEqual([]);
    expect(store.stored?.deviceKey).toBe(DEVICE_KEY);
    expect(socket.getState()).toBe("connected");
  });

  it("a plain unauthorized before the welcome fails that route only", async () => {
    const refusal = { t: "error", code: "unauthorized", message: "Pair again at example.org" };
    type Answer = "refuse" | "refuse sealed" | "welcome" | "close";
    const cases: Array<[string, Answer[], { outcome: string; state: string; reconnect: boolean; kept: boolean; tried: number }]> = [
      ["the next route welcomes", ["refuse", "welcome"], { outcome: "welcome", state: "connected", reconnect: false, kept: true, tried: 2 }],
      ["every route refuses", ["refuse", "refuse"], { outcome: "unauthorized", state: "error", reconnect: true, kept: true, tried: 2 }],
      ["the next route is down", ["refuse", "close"], { outcome: "server_unavailable", state: "error", reconnect: true, kept: true, tried: 2 }],
      ["the agent refuses sealed", ["refuse sealed", "welcome"], { outcome: "unauthorized", state: "pairing", reconnect: false, kept: false, tried: 1 }],
    ];
    for (const [name, answers, expected] of cases) {
      WS = createFakeWebSocket();
      const store = new MemoryConnectionStore(stored({ server: "wss://agent.example/ws", localServer: "ws://192.168.1.5:8790/ws" }));
      const socket = new ZunSocket({ store, WebSocket: WS });
      const events = track(socket);
      const outcome = socket.connect().then(
        (welcome) => welcome.t,
        (error: Error) => error.message,
      );
      for (const [index, answer] of answers.entries()) {
        await flush();
        if (WS.instances.length <= index) break;
        const ws = WS.instances[index]!;
        ws.open();
        if (answer === "welcome") ws.receive(new FakeAgentKeys().seal(welcomeFrame() as never));
        else if (answer === "close") ws.serverClose();
        else ws.receive(answer === "refuse" ? refusal : new FakeAgentKeys().seal(refusal as never));
        await flush(20);
      }
      expect(await outcome, name).toBe(expected.outcome);
      expect(socket.getState(), name).toBe(expected.state);
      expect(socket.reconnectTimer !== null, name).toBe(expected.reconnect);
      expect(store.stored?.deviceKey === DEVICE_KEY, name).toBe(expected.kept);
      expect(WS.instances.map((ws) => ws.url), name).toEqual(
        ["ws://192.168.1.5:8790/ws", "wss://agent.example/ws"].slice(0, expected.tried),
      );
      // Only the agent's own, sealed text is passed on.
      expect(JSON.stringify(events).includes("example.org"), name).toBe(answers[0] === "refuse sealed");
      socket.cancelReconnect();
    }
  });

  it("after a key change, the first hello goes under the newer key; one that fails in any way is said again under the other; only a sealed refusal of both ends the pairing", async () => {
    const NEXT_KEY_BYTES = new Uint8Array(32).fill(7);
    const NEXT_KEY = base64UrlEncode(NEXT_KEY_BYTES);
    const refusal = { t: "error", code: "unauthorized", message: "unknown device" };
    type Answer = "close" | "refuse" | "refuse sealed" | "welcome";
    const cases: Array<[string, Answer[], { outcome: string; key: string | null; settled: string[] }]> = [
      ["the agent took the new key", ["welcome"], { outcome: "welcome", key: NEXT_KEY, settled: ["promoteKey"] }],
      ["the agent kept the old key and closes on the new", ["close", "welcome"], { outcome: "welcome", key: DEVICE_KEY, settled: ["dropStagedKey"] }],
      ["the agent kept the old key and refuses the new plain", ["refuse", "welcome"], { outcome: "welcome", key: DEVICE_KEY, settled: ["dropStagedKey"] }],
      ["the agent refuses the new key sealed and takes the old", ["refuse sealed", "welcome"], { outcome: "welcome", key: DEVICE_KEY, settled: ["dropStagedKey"] }],
      ["the agent refuses both keys sealed", ["refuse sealed", "refuse sealed"], { outcome: "unauthorized", key: null, settled: [] }],
      ["the agent closes on both", ["close", "close"], { outcome: "server_unavailable", key: DEVICE_KEY, settled: [] }],
    ];
    for (const [name, answers, expected] of cases) {
      WS = createFakeWebSocket();
      const store = new MemoryConnectionStore(stored({ server: "wss://agent.example/ws", nextDeviceKey: NEXT_KEY }));
      const socket = new ZunSocket({ store, WebSocket: WS });
      const outcome = socket.connect().then(
        (welcome) => welcome.t,
        (error: Error) => error.message,
      );
      for (const [index, answer] of answers.entries()) {
        await flush();
        const ws = WS.instances[index]!;
        ws.open();
        // The first hello goes under the staged key, the second under the current one.
        const agent = new FakeAgentKeys(index === 0 ? NEXT_KEY_BYTES : DEVICE_KEY_BYTES);
        const hello = JSON.parse(ws.sent[0] as string) as { mac: string; nonce_c: string };
        const macKey = index === 0 ? NEXT_KEY_BYTES : DEVICE_KEY_BYTES;
        expect(hello.mac, name).toBe(base64UrlEncode(helloV2Mac(macKey, DEVICE_ID, base64UrlDecode(hello.nonce_c, 16), "1.0.0-desktop")));
        if (answer === "welcome") ws.receive(agent.seal(welcomeFrame() as never));
        else if (answer === "close") ws.serverClose(1008, "bad_hello");
        else ws.receive(answer === "refuse" ? refusal : agent.seal(refusal as never));
        await flush(20);
      }
      expect(await outcome, name).toBe(expected.outcome);
      expect(WS.instances, name).toHaveLength(answers.length);
      expect(store.stored?.deviceKey ?? null, name).toBe(expected.key);
      if (expected.outcome === "welcome") expect(store.stored?.nextDeviceKey, name).toBeUndefined();
      expect(store.calls.filter((call) => call.endsWith("Key")), name).toEqual(expected.settled);
      socket.cancelReconnect();
    }
  });

  it("another error code before the welcome fails the attempt with server_error, naming only a plain code", async () => {
    for (const [code, text] of [
      ["busy", "server_error:busy"],
      ["Pair again at example.org", "server_error:"],
    ] as const) {
      WS = createFakeWebSocket();
      const socket = new ZunSocket({ store: new MemoryConnectionStore(stored()), WebSocket: WS });
      const events = track(socket);
      const connecting = socket.connect();
      await flush();
      const ws = WS.last();
      ws.open();
      ws.receive({ t: "error", code, message: "later, at example.org", req: "r1", id: "m1" });
      await expect(connecting).rejects.toThrow(new Error(text));
      expect(events.filter((e) => e.type === "error")).toEqual([
        {
          type: "error",
          frame: { t: "error", code: text.slice("server_error:".length), message: "Unverified error frame", unverified: true, req: "r1", id: "m1" },
        },
      ]);
      expect(socket.getState()).toBe("error");
      socket.cancelReconnect();
    }
  });

  it("sends a version-1 hello only over a protected or local link", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(stored({ e2e: false, server: "ws://agent.example/ws" })), WebSocket: WS });
    await expect(socket.connect()).rejects.toThrow("insecure_transport");
    expect(WS.instances).toHaveLength(0);
  });

  it("upgrades a version-1 agent whose sealed welcome lists e2e", async () => {
    const store = new MemoryConnectionStore(stored({ e2e: false }));
    const socket = new ZunSocket({ store, WebSocket: WS });
    const connecting = socket.connect();
    await flush();
    const ws = WS.last();
    ws.open();
    expect(JSON.parse(ws.sent[0] as string)).toEqual({
      t: "hello",
      v: 1,
      device_key: DEVICE_KEY,
      device_name: "Desktop",
      app_version: "1.0.0-desktop",
      upgrade_e2e: true,
    });
    ws.receive(new FakeAgentKeys().seal(welcomeFrame({ features: ["e2e"] }) as never));
    await connecting;
    expect(store.stored?.e2e).toBe(true);
    expect(socket.wire.encryptor).not.toBeNull();
  });
});

describe("pair", () => {
  it("retries a taken relay room twice, a second apart, then moves on", async () => {
    vi.useFakeTimers();
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    const pairing = socket.pair("wss://relay.test/ws", " ab12 ", "Zun Desktop");
    pairing.catch(() => undefined);
    for (let i = 0; i < 3; i += 1) {
      await flush();
      const ws = WS.last();
      expect(ws.url).toBe("wss://relay.test/ws?role=frontend&room=pair-AB12");
      ws.open();
      expect(JSON.parse(ws.sent[0] as string)).toEqual({ t: "pair", v: 1, ticket: "AB12", device_name: "Zun Desktop" });
      ws.serverClose(4409, "");
      await flush();
      if (i < 2) {
        await vi.advanceTimersByTimeAsync(999);
        expect(WS.instances).toHaveLength(i + 1);
        await vi.advanceTimersByTimeAsync(1);
      }
    }
    await expect(pairing).rejects.toThrow("relay_conflict_4409");
    expect(WS.instances).toHaveLength(3);
  });

  it("pairs with version 2, stores the agreed key and needs a sealed welcome", async () => {
    const agentPrivate = new Uint8Array(32).fill(7);
    const spk = x25519PublicKey(agentPrivate);
    const store = new MemoryConnectionStore(null);
    const socket = new ZunSocket({ store, WebSocket: WS });
    const pairing = socket.pair("ws://127.0.0.1:8790/ws", "code1", "Zun Desktop", null, base64UrlEncode(spk));
    await flush();
    const ws = WS.last();
    expect(ws.url).toBe("ws://127.0.0.1:8790/ws");
    ws.open();
    const pair = JSON.parse(ws.sent[0] as string);
    expect(pair).toMatchObject({ t: "pair", v: 2, ticket: "CODE1" });
    const cpk = base64UrlDecode(pair.cpk, 32);
    const deviceKey = deriveDeviceKey(x25519SharedSecret(agentPrivate, cpk), spk, cpk);
    ws.receive({ t: "paired", device_id: DEVICE_ID, spk: base64UrlEncode(spk), cpk: pair.cpk });
    await flush(20);
    expect(store.stored).toEqual({ deviceId: DEVICE_ID, deviceKey: base64UrlEncode(deviceKey), server: "ws://127.0.0.1:8790/ws", e2e: true });
    ws.receive(new FakeAgentKeys(deviceKey).seal(welcomeFrame() as never));
    await expect(pairing).resolves.toMatchObject({ t: "welcome" });
    expect(socket.getState()).toBe("connected");
  });

  it("keeps a retried version-2 pairing at version 2 after an earlier attempt stored its key", async () => {
    vi.useFakeTimers();
    const agentPrivate = new Uint8Array(32).fill(7);
    const spk = x25519PublicKey(agentPrivate);
    const store = new MemoryConnectionStore(null);
    const socket = new ZunSocket({ store, WebSocket: WS });
    const pairing = socket.pair("wss://relay.test/ws", "code1", "Zun Desktop", null, base64UrlEncode(spk));
    pairing.catch(() => undefined);
    await flush();
    const first = WS.last();
    first.open();
    const cpk = JSON.parse(first.sent[0] as string).cpk as string;
    first.receive({ t: "paired", device_id: DEVICE_ID, spk: base64UrlEncode(spk), cpk });
    await flush(20);
    const agreed = { ...store.stored };
    expect(agreed).toMatchObject({ e2e: true });
    // The relay drops the room before the welcome, then offers its own key in clear.
    first.serverClose(4409, "");
    await flush();
    await vi.advanceTimersByTimeAsync(1000);
    const retry = WS.last();
    expect(retry).not.toBe(first);
    retry.open();
    expect(JSON.parse(retry.sent[0] as string)).toMatchObject({ t: "pair", v: 2, cpk });
    retry.receive({ t: "paired", device_id: DEVICE_ID, device_key: base64UrlEncode(new Uint8Array(32).fill(3)) });
    await flush(20);
    expect(retry.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    expect(store.stored).toEqual(agreed);
    socket.closeSocket();
  });

  it("pairs with version 1 only over a protected or local link", async () => {
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    await expect(socket.pair("ws://agent.example/ws", "code1", "Zun Desktop")).rejects.toThrow("insecure_transport");
    expect(WS.instances).toHaveLength(0);
  });

  it("refuses a welcome on a version-1 pairing socket before its paired frame", async () => {
    const store = new MemoryConnectionStore(null);
    const socket = new ZunSocket({ store, WebSocket: WS });
    const pairing = socket.pair("ws://127.0.0.1:8790/ws", "code1", "Zun Desktop");
    await flush();
    const ws = WS.last();
    ws.open();
    ws.receive(welcomeFrame() as never);
    await expect(pairing).rejects.toThrow("device_identity_mismatch");
    expect(socket.getState()).not.toBe("connected");
    expect(store.stored).toBeNull();
  });

  it("takes only plain ping, pong, paired and error on a version-2 pairing socket before its paired frame", async () => {
    const spk = x25519PublicKey(new Uint8Array(32).fill(7));
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    const events = track(socket);
    const pairing = socket.pair("ws://127.0.0.1:8790/ws", "code1", "Zun Desktop", null, base64UrlEncode(spk));
    await flush();
    const ws = WS.last();
    ws.open();
    ws.receive({ t: "ping" });
    await flush(20);
    expect(JSON.parse(ws.sent.at(-1) as string)).toEqual({ t: "pong" });
    ws.receive({ t: "msg", id: "m1", role: "assistant", text: "injected" });
    await expect(pairing).rejects.toThrow("protocol_error");
    expect(events.map((e) => e.type)).not.toContain("message");
    expect(events).toContainEqual({
      type: "error",
      frame: { t: "error", code: "bad_frame", message: "Plaintext frame on E2E connection" },
    });
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
  });

  it("fails a version-2 pairing whose echoed key differs", async () => {
    const spk = x25519PublicKey(new Uint8Array(32).fill(7));
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    const pairing = socket.pair("ws://127.0.0.1:8790/ws", "code1", "Zun Desktop", null, base64UrlEncode(spk));
    await flush();
    const ws = WS.last();
    ws.open();
    ws.receive({ t: "paired", device_id: DEVICE_ID, spk: base64UrlEncode(spk), cpk: base64UrlEncode(new Uint8Array(32).fill(9)) });
    await expect(pairing).rejects.toThrow("protocol_error");
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
  });
});

describe("store-less mode", () => {
  it("keeps one agent under the single-agent keys", async () => {
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    await ports.secureStore.setItem("zun.device_key", DEVICE_KEY);
    await ports.secureStore.setItem("zun.device_id", DEVICE_ID);
    await ports.secureStore.setItem("zun.e2e", "1");
    await ports.kv.setItem("zun.server", "ws://127.0.0.1:8790/ws");
    await ports.kv.setItem("zun.relays", "not json");
    const socket = new ZunSocket({ WebSocket: WS });
    await expect(socket.getStoredConnection()).resolves.toEqual(stored());
    const connecting = socket.connect();
    const relays = [
      { url: "wss://relay-a.example/ws?room=dev-x", server_rtt_ms: 20 },
      { url: "wss://relay-b.example/ws?room=dev-x", server_rtt_ms: null },
    ];
    await acceptHello("", welcomeFrame({ local_server: "ws://10.0.0.5:8790/ws", relays }));
    await connecting;
    expect(await ports.kv.getItem("zun.local_server")).toBe("ws://10.0.0.5:8790/ws");
    expect(JSON.parse((await ports.kv.getItem("zun.relays")) as string)).toEqual(relays);
    await socket.disconnectAndForget();
    expect(await ports.kv.getAllKeys()).toEqual([]);
    expect(await ports.secureStore.getItem("zun.device_key")).toBeNull();
  });
});
