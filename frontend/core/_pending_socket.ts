// TEMPORARY: stands in for the agent connection module until it lands on main.
import type { AgentConnectionStore, PoolSocket } from "./agentPool";

export function createPoolSocket(_store: AgentConnectionStore): PoolSocket {
  throw new Error("ZunSocket not available yet");
}
export function registerActiveSocketDelegate(_resolver: () => PoolSocket | null): void {}
export function refreshActiveSocketDelegate(): void {}
