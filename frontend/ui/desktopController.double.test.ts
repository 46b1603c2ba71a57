// The controller over real connections against the agent double.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startAgentDouble, type AgentDouble } from "../../tools/agent-double/client.js";
import { ZunSocket } from "../core/connection";
import { nodeWebSocket } from "../core/connection/testing/node_websocket";
import { createMemoryPlatformPorts } from "../core/index";
import { DesktopController } from "./desktopController";

let double: AgentDouble;
let controller: DesktopController;
const WS = nodeWebSocket();

beforeAll(async () => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  double = await startAgentDouble({ relays: 1 });
  controller = new DesktopController({
    ports: createMemoryPlatformPorts(),
    createSocket: (store) => new ZunSocket({ store, WebSocket: WS }),
  });
  await controller.boot();
}, 30_000);

afterAll(async () => {
  for (const agent of controller.getSnapshot().agents) await controller.removeAgent(agent.id).catch(() => undefined);
  await double?.stop().catch(() => undefined);
  vi.restoreAllMocks();
});

describe("the controller against the double", () => {
  it("sends the trimmed text, sees it acknowledged, and fails once the agent is gone", async () => {
    const ticket = await double.pairing({ version: 2 });
    const agent = await controller.pairTarget({ ticket: ticket.code, server: ticket.relayServer, spk: ticket.spk!, relayUrls: [] });
    expect(agent).toMatchObject({ online: true, name: expect.any(String) });

    await controller.sendMessage({ agentId: agent.id, sessionId: "", text: "  hi  ", attachments: [], replyTo: null });
    const received = await double.waitFor({ t: "msg", dir: "in" });
    expect(received.frame).toMatchObject({ t: "msg", text: "hi" });
    const id = (received.frame as { id: string }).id;
    await vi.waitFor(() => {
      const mine = controller.pool.getSlot(agent.id)!.state.messages.find((m) => m.id === id);
      expect(mine?.status).toBe("sent");
    });

    await double.stop();
    await vi.waitFor(() => expect(controller.getSnapshot().agents[0]!.online).toBe(false), { timeout: 10_000 });
    await expect(
      controller.sendMessage({ agentId: agent.id, sessionId: "", text: "again", attachments: [], replyTo: null }),
    ).rejects.toThrow("Агент не подключён");
  }, 40_000);
});
