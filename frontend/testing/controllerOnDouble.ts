// A booted controller whose connections are real sockets, and the agent double
// they pair with, for tests of the main window's logic end to end.
import { afterAll, beforeAll, vi } from "vitest";
import { startAgentDouble, type AgentDouble } from "../../tools/agent-double/client.js";
import { ZunSocket } from "../core/connection";
import { nodeWebSocket } from "../core/connection/testing/node_websocket";
import { createMemoryPlatformPorts } from "../core/index";
import type { AgentSummary } from "../ui/snapshot";
import { DesktopController } from "../ui/desktopController";

export interface ControllerOnDouble {
  double: AgentDouble;
  controller: DesktopController;
}

export async function startControllerOnDouble(): Promise<ControllerOnDouble> {
  const double = await startAgentDouble({ relays: 1 });
  const WS = nodeWebSocket();
  const controller = new DesktopController({
    ports: createMemoryPlatformPorts(),
    createSocket: (store) => new ZunSocket({ store, WebSocket: WS }),
  });
  await controller.boot();
  return { double, controller };
}

/** Pairs a new agent with the double through a version-2 transfer code. */
export async function pairWithDouble({ double, controller }: ControllerOnDouble): Promise<AgentSummary> {
  const ticket = await double.pairing({ version: 2 });
  return controller.pairTarget({ ticket: ticket.code, server: ticket.relayServer, spk: ticket.spk!, relayUrls: [] });
}

export async function stopControllerOnDouble(setup: Partial<ControllerOnDouble>): Promise<void> {
  const { controller, double } = setup;
  for (const agent of controller?.getSnapshot().agents ?? []) await controller!.removeAgent(agent.id).catch(() => undefined);
  await double?.stop().catch(() => undefined);
}

/** Starts one controller and double for the file's tests (quiet logs) and stops them after. */
export function controllerOnDoubleSuite(): () => ControllerOnDouble {
  let setup: ControllerOnDouble | undefined;
  beforeAll(async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    setup = await startControllerOnDouble();
  }, 30_000);
  afterAll(async () => {
    await stopControllerOnDouble(setup ?? {});
    vi.restoreAllMocks();
  });
  return () => {
    if (!setup) throw new Error("the controller and double did not start");
    return setup;
  };
}
