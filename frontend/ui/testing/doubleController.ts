// A desktop controller over real connections to a freshly started agent
// double, for tests that need both protocol implementations to meet.
import { vi } from "vitest";
import { startAgentDouble, type AgentDouble } from "../../../tools/agent-double/client.js";
import { ZunSocket } from "../../core/connection";
import { nodeWebSocket } from "../../core/connection/testing/node_websocket";
import { createMemoryPlatformPorts } from "../../core/index";
import { DesktopController } from "../desktopController";
import type { AgentSummary } from "../snapshot";

export interface DoubleController {
  double: AgentDouble;
  controller: DesktopController;
}

export async function startDoubleController(): Promise<DoubleController> {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const double = await startAgentDouble({ relays: 1 });
  const WS = nodeWebSocket();
  const controller = new DesktopController({
    ports: createMemoryPlatformPorts(),
    createSocket: (store) => new ZunSocket({ store, WebSocket: WS }),
  });
  await controller.boot();
  return { double, controller };
}

/** Pairs a new agent of the double over its relay (version 2). */
export async function pairWithDouble({ double, controller }: DoubleController): Promise<AgentSummary> {
  const ticket = await double.pairing({ version: 2 });
  return controller.pairTarget({ ticket: ticket.code, server: ticket.relayServer, spk: ticket.spk!, relayUrls: [] });
}

export async function stopDoubleController(setup: DoubleController | undefined): Promise<void> {
  if (setup) {
    for (const agent of setup.controller.getSnapshot().agents) {
      await setup.controller.removeAgent(agent.id).catch(() => undefined);
    }
    await setup.double.stop().catch(() => undefined);
  }
  vi.restoreAllMocks();
}
