// What the main window calls on an agent's connection. The pool hands out a
// narrower view of the same object; this is the one place that widens it.
import type { AgentPool, PoolFrame, PoolSocket } from "../../core/agentPool";
import type { ZunSocket } from "../../core/connection";
import type { ChannelConnection } from "../channels/channelActions";
import type { FavoriteModel, ModelPickerSocket } from "../model/modelPickerBinding";

export interface AgentConnection extends PoolSocket {
  openSession(sessionKey: string): void;
  sendCallback(data: string): void;
  sendPick(id: string, value: string | null, provider?: string | null): void;
  setFavorites(models: FavoriteModel[]): void;
  requestArchivePage(cursor?: string | null): Promise<PoolFrame>;
  requestFile(id: string, onProgress?: (received: number, total: number) => void, statedSize?: number): Promise<string>;
  cancelFile(id: string): Promise<void>;
  pollTelegramQrLogin(loginId: string): unknown;
  getWelcome(): PoolFrame | null;
  setChannelApprovalMode(mode: string): unknown;
  saveMailChannel(config: Record<string, unknown>): unknown;
  testMailChannel(config: Record<string, unknown>): unknown;
  removeChannel(id: string): unknown;
  startTelegramQrLogin(options?: Record<string, unknown>): unknown;
  verifyTelegramLogin(options: Record<string, unknown>): unknown;
  startWhatsAppPairing(options: Record<string, unknown>): unknown;
}

// The pool makes every connection a ZunSocket unless a test gives it another
// maker, so the widening below holds for the program. Checked by the compiler:
type Satisfies<T extends U, U> = T;
export type ZunSocketIsAgentConnection = Satisfies<ZunSocket, AgentConnection>;
export type AgentConnectionServesChannels = Satisfies<AgentConnection, ChannelConnection>;
export type AgentConnectionServesModelPicker = Satisfies<AgentConnection, ModelPickerSocket>;

/** The agent's connection, whatever its state; none for an unknown agent. */
export function agentConnection(pool: Pick<AgentPool, "getSocket">, agentId: string): AgentConnection | undefined {
  return agentId === "" ? undefined : (pool.getSocket(agentId) as AgentConnection | undefined);
}
