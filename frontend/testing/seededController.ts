// A desktop controller over fake connections with agents paired in advance,
// booted, for tests of what the main window does with it.
import { AgentStore, createMemoryPlatformPorts, type AgentConnectionStore } from "../core";
import type { PoolSocket } from "../core/agentPool";
import { TEST_DEVICE_KEY } from "../core/testing/fakePoolSocket";
import { DesktopController } from "../ui/desktopController";

export async function seededController(
  agentIds: readonly string[],
  createSocket: (store: AgentConnectionStore) => PoolSocket,
): Promise<DesktopController> {
  const ports = createMemoryPlatformPorts();
  const seed = new AgentStore({ metaStorage: ports.kv, secretStorage: { ...ports.secureStore, removeItem: ports.secureStore.deleteItem } });
  for (const id of agentIds) {
    await seed.upsertPairedAgent({ deviceId: id, deviceKey: TEST_DEVICE_KEY, server: `wss://relay.example/ws?room=dev-${id}`, e2e: true }, false);
  }
  const controller = new DesktopController({ ports, createSocket });
  await controller.boot();
  return controller;
}
