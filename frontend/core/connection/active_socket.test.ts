import { afterEach, describe, expect, it, vi } from "vitest";
import { registerActiveSocketDelegate, refreshActiveSocketDelegate, standaloneZunSocket, zunSocket } from "./active_socket";
import { connected } from "./testing/connected";
import { welcomeFrame } from "./testing/fake_agent";
import { flush } from "./testing/fake_socket";
import type { SocketEvent } from "./types";
import type { ZunSocket } from "./zun_socket";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("active socket delegate", () => {
  it("reaches the standalone connection before a resolver, and when it answers null", () => {
    expect(zunSocket.getState()).toBe(standaloneZunSocket.getState());
    const spy = vi.spyOn(standaloneZunSocket, "getWelcome");
    zunSocket.getWelcome();
    expect(spy).toHaveBeenCalledTimes(1);
    registerActiveSocketDelegate(() => null);
    zunSocket.getWelcome();
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it("follows the active agent: state, welcome and cache timer again, nothing more from the old", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const a = await connected();
    const b = await connected({ welcome: { agent_name: "Second" } });
    let active: ZunSocket = a.socket;
    registerActiveSocketDelegate(() => active);
    const events: SocketEvent[] = [];
    const off = zunSocket.subscribe((event) => events.push(event));
    expect(events).toEqual([
      { type: "state", state: "connected" },
      { type: "welcome", frame: welcomeFrame() },
      { type: "cache_timer", snapshot: null },
    ]);
    const rtts: (number | null)[] = [];
    zunSocket.subscribeRtt((rtt) => rtts.push(rtt));
    events.length = 0;
    active = b.socket;
    expect(zunSocket.getWelcome()?.agent_name).toBe("Second");
    refreshActiveSocketDelegate();
    expect(events).toEqual([
      { type: "state", state: "connected" },
      { type: "welcome", frame: welcomeFrame({ agent_name: "Second" }) },
      { type: "cache_timer", snapshot: null },
    ]);
    expect(rtts).toEqual([null, null]);
    events.length = 0;
    a.ws.receive(a.agent.seal({ t: "typing", on: true }));
    await flush(20);
    expect(events).toEqual([]);
    b.ws.receive(b.agent.seal({ t: "typing", on: true }));
    await flush(20);
    expect(events.map((e) => e.type)).toEqual(["cache_timer", "typing"]);
    off();
    b.ws.receive(b.agent.seal({ t: "typing", on: false }));
    await flush(20);
    expect(events).toHaveLength(2);
    registerActiveSocketDelegate(() => null);
  });
});
