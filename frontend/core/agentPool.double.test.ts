// The pool with real connections against the agent double over real
// WebSockets: two independent implementations of the protocol meet here.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startAgentDouble, type AgentDouble } from "../../tools/agent-double/client.js";
import { AgentPool } from "./agentPool";
import { AgentStore } from "./agentStore";
import { ZunSocket } from "./connection";
import { nodeWebSocket } from "./connection/testing/node_websocket";
import { createMemoryPlatformPorts, setPlatformPorts } from "./platformPorts";

let double: AgentDouble;
const WS = nodeWebSocket();
let pool: AgentPool;

beforeAll(async () => {
  double = await startAgentDouble({ relays: 2 });
}, 30_000);

afterAll(async () => {
  await double?.stop();
});

beforeEach(async () => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  await double.reset({ devices: true });
  setPlatformPorts(createMemoryPlatformPorts());
  pool = new AgentPool({
    store: new AgentStore(),
    createSocket: (store) => new ZunSocket({ store, WebSocket: WS }),
  });
});

afterEach(async () => {
  for (const id of [...pool.order]) await pool.removeAgent(id).catch(() => undefined);
  vi.restoreAllMocks();
});

async function pairOne(): Promise<string> {
  const ticket = await double.pairing({ version: 2 });
  const slot = await pool.pairNewAgent(ticket.relayServer, ticket.code, "Zun Desktop", null, ticket.spk);
  return slot.deviceId;
}

async function connectionOf(deviceId: string): Promise<string> {
  const found = (await double.connections()).find((c) => c.deviceId === deviceId && c.authenticated && !c.closed);
  if (!found) throw new Error(`no connection for ${deviceId}`);
  return found.id;
}

describe("the pool against the double", () => {
  it("holds two agents side by side, counts the inactive one's replies and removes one", async () => {
    const first = await pairOne();
    const second = await pairOne();
    expect(pool.order).toEqual([first, second]);
    expect(pool.activeDeviceId).toBe(second);
    await vi.waitFor(() => {
      for (const id of [first, second]) expect(pool.getSlot(id)!.state.activeSessionKey).toBe("main");
    });
    expect(pool.statusByAgent().map((s) => s.online)).toEqual([true, true]);

    await double.send({ t: "msg", id: "reply-1", role: "assistant", text: "Готово", ts: Date.now() / 1000 }, { conn: await connectionOf(first) });
    await vi.waitFor(() => expect(pool.getSlot(first)!.state.unreadCount).toBe(1));
    expect(pool.getSlot(first)!.state.messages.at(-1)).toMatchObject({ id: "reply-1", content: "Готово" });
    expect(pool.getSlot(second)!.state.unreadCount).toBe(0);

    await pool.removeAgent(second);
    expect(pool.order).toEqual([first]);
    expect(pool.activeDeviceId).toBe(first);
    expect(pool.getSlot(first)!.state.unreadCount).toBe(0);
    await vi.waitFor(async () => {
      const open = (await double.connections()).filter((c) => c.deviceId === second && !c.closed);
      expect(open).toEqual([]);
    });
  }, 30_000);

  it("an agent refused with a sealed unauthorized waits for pairing and a new pairing takes its place", async () => {
    const lost = await pairOne();
    await vi.waitFor(() => expect(pool.getSlot(lost)!.state.connection).toBe("connected"));
    await double.send({ t: "error", code: "unauthorized", message: "revoked" }, { conn: await connectionOf(lost) });
    await vi.waitFor(() => expect(pool.getSlot(lost)!.state.connection).toBe("pairing"));
    const fresh = await pairOne();
    expect(pool.activeDeviceId).toBe(fresh);
    await pool.removeAgent(lost);
    expect(pool.order).toEqual([fresh]);
    expect(pool.getSlot(fresh)!.state.connection).toBe("connected");
  }, 30_000);
});
