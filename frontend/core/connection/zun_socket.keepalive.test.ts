import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connected } from "./testing/connected";
import { DEVICE_ID, DEVICE_KEY, FakeAgentKeys, welcomeFrame } from "./testing/fake_agent";
import { createFakeWebSocket, flush, MemoryConnectionStore } from "./testing/fake_socket";
import { LINK_LASTED_MS } from "./keepalive_and_reconnect";
import type { StoredConnection } from "./types";
import { ZunSocket } from "./zun_socket";

const RELAY = "ws://relay.test/ws?room=dev-dev-test-1";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const pings = (sent: string[]) => sent.filter((text) => text === '{"t":"ping"}').length;

describe("keep-alive", () => {
  it("pings at the welcome and every 25 seconds, measuring the round trip", async () => {
    const c = await connected();
    const rtts: (number | null)[] = [];
    c.socket.subscribeRtt((rtt) => rtts.push(rtt));
    expect(pings(c.ws.sent)).toBe(1);
    await vi.advanceTimersByTimeAsync(40);
    c.ws.receive({ t: "pong" });
    await flush(20);
    expect(c.socket.getLastRttMs()).toBe(40);
    await vi.advanceTimersByTimeAsync(24_959);
    expect(pings(c.ws.sent)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pings(c.ws.sent)).toBe(2);
    expect(rtts).toEqual([null, 40]);
    c.ws.serverClose(1006);
    await flush(20);
    expect(rtts).toEqual([null, 40, null]);
    c.socket.cancelReconnect();
  });

  it("a slow pong earns one extra ping 1.8 seconds later, once per period", async () => {
    const c = await connected();
    await vi.advanceTimersByTimeAsync(300);
    c.ws.receive({ t: "pong" });
    await flush(20);
    await vi.advanceTimersByTimeAsync(1_799);
    expect(pings(c.ws.sent)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pings(c.ws.sent)).toBe(2);
    await vi.advanceTimersByTimeAsync(300);
    c.ws.receive({ t: "pong" });
    await flush(20);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(pings(c.ws.sent)).toBe(2);
  });

  it("loses a silent transport and comes back at once over the stored server", async () => {
    const c = await connected();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(c.socket.getState()).toBe("connected");
    await vi.advanceTimersByTimeAsync(1);
    expect(c.socket.getState()).toBe("connecting");
    expect(c.socket.skipLocalOnce).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await flush(20);
    expect(c.WS.instances).toHaveLength(2);
  });

  it("waits 0.8 to 1.2 of the base after a loss on a relay", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0);
    const c = await connected({ stored: { server: RELAY } });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(c.socket.getState()).toBe("connecting");
    await vi.advanceTimersByTimeAsync(799);
    expect(c.WS.instances).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(c.WS.instances).toHaveLength(2);
  });

  it("keeps a link whose frames go on arriving while the pong is still queued, without its latency, and loses it once silent", async () => {
    const c = await connected();
    await vi.advanceTimersByTimeAsync(40);
    c.ws.receive({ t: "pong" });
    await vi.advanceTimersByTimeAsync(24_960);
    expect(pings(c.ws.sent)).toBe(2);
    expect(c.socket.getLastRttMs()).toBe(40);
    for (let second = 2; second <= 10; second += 2) {
      await vi.advanceTimersByTimeAsync(2_000);
      c.ws.receive(c.agent.seal({ t: "typing", on: second % 4 === 0 } as never));
    }
    await vi.advanceTimersByTimeAsync(1_000);
    expect(c.socket.getState()).toBe("connected");
    // The pong is overdue: the last round trip is no longer shown.
    expect(c.socket.getLastRttMs()).toBeNull();
    await vi.advanceTimersByTimeAsync(8_999);
    expect(c.socket.getState()).toBe("connected");
    await vi.advanceTimersByTimeAsync(1);
    expect(c.socket.getState()).toBe("connecting");
    c.socket.cancelReconnect();
  });

  it("gives the ping at the welcome its deadline too, when the agent answered requests after it and then fell silent", async () => {
    const c = await connected();
    expect(pings(c.ws.sent)).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    c.ws.receive(c.agent.seal({ t: "sessions", items: [] } as never));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(c.socket.getState()).toBe("connected");
    await vi.advanceTimersByTimeAsync(1);
    expect(c.socket.getState()).toBe("connecting");
    expect(pings(c.ws.sent)).toBe(1);
    c.socket.cancelReconnect();
  });

  it("forgives a missed pong while an upload runs", async () => {
    const c = await connected();
    c.socket.uploads.register("upload-x");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(c.socket.getState()).toBe("connected");
    await vi.advanceTimersByTimeAsync(15_000);
    expect(pings(c.ws.sent)).toBe(2);
  });
});

describe("reconnect", () => {
  it("backs off 1, 2, 4, 8, 16 and then 30 seconds, started over only by a link that lasted", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const WS = createFakeWebSocket();
    const store = new MemoryConnectionStore({ deviceId: DEVICE_ID, deviceKey: DEVICE_KEY, e2e: true, server: RELAY });
    const socket = new ZunSocket({ store, WebSocket: WS });
    socket.connect().catch(() => undefined);
    const failLatest = async () => {
      await flush(20);
      WS.last().serverClose(1006);
      await flush(20);
    };
    await failLatest();
    for (const seconds of [1, 2, 4, 8, 16, 30, 30]) {
      const count = WS.instances.length;
      await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
      expect(WS.instances).toHaveLength(count);
      await vi.advanceTimersByTimeAsync(1);
      expect(WS.instances).toHaveLength(count + 1);
      if (seconds === 30 && socket.reconnectAttempt > 6) break;
      await failLatest();
    }
    const ws = WS.last();
    ws.open();
    ws.receive(new FakeAgentKeys().seal(welcomeFrame() as never));
    await flush(20);
    expect(socket.getState()).toBe("connected");
    // A welcome alone proves nothing: the back-off starts over once the link has lasted.
    await vi.advanceTimersByTimeAsync(LINK_LASTED_MS);
    expect(socket.reconnectAttempt).toBe(0);
  });

  describe("a host that drops each link right after its welcome", () => {
    const LAN = "wss://192.168.1.20:8790/ws";
    const routes: [string, Partial<StoredConnection>, Record<string, unknown>][] = [
      ["a relay", { server: RELAY }, {}],
      ["a direct address", { server: "wss://agent.example:8790/ws" }, {}],
      ["the local network", { server: RELAY, localServer: LAN }, { local_server: LAN }],
      ["loopback", { server: "ws://127.0.0.1:8790/ws" }, {}],
    ];
    const cases = routes.flatMap(([route, stored, welcome]) => [1008, 4401].map((code) => ({ route, stored, welcome, code })));

    it.each(cases)("over $route, closing with $code: each welcome counts as a failed attempt and no latency is shown", async ({ stored, welcome, code }) => {
      const WS = createFakeWebSocket();
      const socket = new ZunSocket({
        store: new MemoryConnectionStore({ deviceId: DEVICE_ID, deviceKey: DEVICE_KEY, e2e: true, ...stored } as StoredConnection),
        WebSocket: WS,
      });
      const rtts: (number | null)[] = [];
      socket.subscribeRtt((rtt) => rtts.push(rtt));
      socket.connect().catch(() => undefined);
      const welcomedAt: number[] = [];
      let handled = 0;
      for (let t = 0; t < 30_000; t += 10) {
        await vi.advanceTimersByTimeAsync(10);
        while (handled < WS.instances.length) {
          const ws = WS.instances[handled]!;
          handled += 1;
          if (ws.readyState !== WS.CONNECTING) continue;
          ws.open();
          ws.receive(new FakeAgentKeys().seal(welcomeFrame(welcome) as never));
          await flush(20);
          if (socket.getState() !== "connected") continue;
          welcomedAt.push(Date.now());
          // The pong of the welcome's ping comes at once, as on a fast local link.
          ws.receive({ t: "pong" });
          setTimeout(() => ws.serverClose(code, "device_limit"), 200);
        }
      }
      // 1, 2, 4, 8 and 16 seconds apart (each ±20 %), never at once.
      expect(welcomedAt.length).toBeGreaterThanOrEqual(4);
      expect(welcomedAt.length).toBeLessThanOrEqual(7);
      for (let i = 1; i < welcomedAt.length; i += 1) expect(welcomedAt[i]! - welcomedAt[i - 1]!).toBeGreaterThan(800);
      // Only the first link, before any had died, showed its round trip.
      expect(rtts.filter((rtt) => rtt !== null)).toHaveLength(1);
      socket.cancelReconnect();
    });

    it("starts the back-off over once a link has lasted, and shows its round trip then", async () => {
      const c = await connected();
      const rtts: (number | null)[] = [];
      c.socket.subscribeRtt((rtt) => rtts.push(rtt));
      c.socket.reconnectAttempt = 3;
      await vi.advanceTimersByTimeAsync(9);
      c.ws.receive({ t: "pong" });
      await flush(20);
      expect(rtts).toEqual([null]);
      await vi.advanceTimersByTimeAsync(LINK_LASTED_MS);
      expect(rtts).toEqual([null, 9]);
      expect(c.socket.reconnectAttempt).toBe(0);
      // Lost after it lasted: a direct link comes back at once.
      c.ws.serverClose(4401);
      await flush(20);
      await vi.advanceTimersByTimeAsync(1);
      expect(c.WS.instances).toHaveLength(2);
      c.socket.cancelReconnect();
    });
  });

  it("never reconnects an agent that needs pairing or was forgotten", async () => {
    const WS = createFakeWebSocket();
    const socket = new ZunSocket({ store: new MemoryConnectionStore(null), WebSocket: WS });
    await expect(socket.connect()).rejects.toThrow("pairing_required");
    expect(socket.reconnectTimer).toBeNull();

    const c = await connected();
    await c.socket.disconnectAndForget();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(c.WS.instances).toHaveLength(1);
    expect(c.socket.getState()).toBe("disconnected");
  });
});

describe("local-network switch", () => {
  it("moves a relay connection to the local address once it opens, after the periodic ping is answered", async () => {
    const c = await connected({ stored: { server: RELAY }, welcome: { local_server: "wss://agent.local:8790/ws" } });
    const loads = vi.spyOn(c.store, "load");
    c.ws.receive({ t: "pong" });
    const before = c.WS.instances.length;
    // The periodic ping's own bytes count as unsent until they have left.
    c.ws.holdsSentBytes = true;
    await vi.advanceTimersByTimeAsync(25_000);
    c.ws.drain();
    c.ws.holdsSentBytes = false;
    await vi.advanceTimersByTimeAsync(30);
    c.ws.receive({ t: "pong" });
    await flush(30);
    const probe = c.WS.instances[before];
    expect(probe?.url).toBe("wss://agent.local:8790/ws");
    probe?.open();
    await vi.advanceTimersByTimeAsync(1);
    await flush(30);
    expect(probe?.closedWith).not.toBeNull();
    const local = c.WS.last();
    expect(local.url).toBe("wss://agent.local:8790/ws");
    expect(local).not.toBe(probe);
    local.open();
    local.receive({ ...welcomeFrame({ lan_plaintext: true }) });
    await flush(30);
    expect(c.socket.getActiveServer()).toBe("wss://agent.local:8790/ws");
    expect(c.socket.getState()).toBe("connected");
    // The check itself used the routes the walk loaded and the welcome gave: only the move's own walk read the store.
    expect(loads).toHaveBeenCalledTimes(1);
  });

  it("stays on the relay while an upload runs", async () => {
    const c = await connected({ stored: { server: RELAY }, welcome: { local_server: "wss://agent.local:8790/ws" } });
    c.socket.uploads.register("upload-x");
    c.ws.receive({ t: "pong" });
    const before = c.WS.instances.length;
    await vi.advanceTimersByTimeAsync(25_000);
    expect(c.WS.instances).toHaveLength(before);
  });
});
