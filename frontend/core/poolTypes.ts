// The pool's records, shared by the pool and its reducer: the reducer sees
// the pool only through PoolState, so neither needs the other's module.

import type { AgentProfile, AgentStore } from "./agentStore";
import type { ChatMessage } from "./chatMessage";
import type { AgentConnectionStore, ConnectionState, Frame } from "./connection";
import type { Outbox } from "./outbox";
import type { OutboxConnection } from "./socketOutbox";

export type { AgentConnectionStore, ConnectionState };
export type PoolFrame = Frame;

export interface PoolSocketEvent {
  type: string;
  state?: ConnectionState;
  frame?: PoolFrame;
  snapshot?: unknown;
}

/** What the pool uses of an agent connection. */
export interface PoolSocket extends OutboxConnection {
  readonly state: ConnectionState;
  subscribe(listener: (event: PoolSocketEvent) => void): () => void;
  subscribeRtt(listener: (rttMs: number | null) => void): () => void;
  connect(deviceName: string): Promise<unknown>;
  pair(server: string, ticket: string, deviceName: string, room?: string | null, spk?: string | null): Promise<PoolFrame>;
  disconnectAndForget(): Promise<void>;
  getActiveServer(): string;
  /** Returns the request's id, which an error answering it names. */
  requestHistory(sessionKey?: string | null, beforeTs?: number | null, limit?: number): string | void;
  requestSessions(limit?: number): void;
  markPushRead(): void;
}

export interface SessionItem {
  session_key: string;
  title?: string;
  last_ts?: number;
  active?: boolean;
  [member: string]: unknown;
}

/** Why the newest history page is missing: the refusal's code, or "timeout". */
export interface HistoryFailure {
  reason: string;
  /** When it is asked for again, on the pool's clock. */
  retryAt: number;
}

export type CancelTimer = () => void;
export type ScheduleTimer = (run: () => void, ms: number) => CancelTimer;

export interface OlderHistoryRequest {
  sessionKey: string;
  beforeTs: number;
  /** The session epoch it was asked in: a session change makes it stale. */
  epoch: number;
  /** When it was asked, on the pool's clock. */
  askedAt: number;
  /** The request's id, which an agent's refusal names; null when the connection gave none. */
  req: string | null;
  /** Why it was refused (the error's code); null while it may still come. */
  failure: string | null;
}

export interface AgentViewState {
  connection: ConnectionState;
  rtt: number | null;
  activeServer: string;
  welcome: PoolFrame | null;
  liveState: PoolFrame | null;
  messages: ChatMessage[];
  sessions: SessionItem[];
  activeSessionKey: string;
  openedSession: "" | "current";
  typing: boolean;
  unreadCount: number;
  requestedHistory: Map<string, string>;
  sessionEpoch: number;
  /** The session epoch of the last history page applied; -1 before any. */
  pageEpoch: number;
  /** The time, in seconds as the agent gave it, of the oldest history row shown; null before any. */
  oldestRowTs: number | null;
  /** The agent holds history before `oldestRowTs`. */
  hasOlderHistory: boolean;
  /** Why the newest page of the conversation is missing, while it is asked for again; null otherwise. */
  historyFailure: HistoryFailure | null;
  /** The page before `oldestRowTs` asked for and not yet answered. */
  olderRequest: OlderHistoryRequest | null;
  retiredSessionKeys: Set<string>;
  newSessionPending?: boolean;
  /** A reset began a conversation whose key the agent has not named since. */
  resetAwaitsSessionKey?: boolean;
  /** Why the agent is not connected, when the connection was refused rather than lost. */
  offlineReason: OfflineReason | null;
  /** A frame of the agent's was refused unread for its size: the conversation lacks it until the person has read so. */
  frameRefused: boolean;
}

/**
 * "refused": a hello was answered "unauthorized" in a way nobody vouches for,
 * and the connection keeps trying; "pairing_ended": the agent itself ended the
 * pairing, or no pairing is stored, and only pairing again brings it back.
 */
export type OfflineReason = "refused" | "pairing_ended";

export interface AgentSlot {
  deviceId: string;
  profile: AgentProfile;
  socket: PoolSocket;
  outbox: Outbox;
  state: AgentViewState;
}

/** What the reducer reads and calls of the pool it reduces into. */
export interface PoolState {
  readonly activeDeviceId: string | null;
  readonly slots: ReadonlyMap<string, AgentSlot>;
  readonly store: Pick<AgentStore, "updateAgentWelcomeMeta">;
  readonly persistMedia: (deviceId: string, event: PoolSocketEvent) => Promise<ChatMessage | null>;
  now(): number;
  /** The pool's one timer: a history page asked for again. */
  schedule: ScheduleTimer;
  notify(): void;
  append(slot: AgentSlot, message: ChatMessage): void;
  /** Moves the oldest pictures held in memory past the budget to files. */
  settlePictures(): void;
  approvalIdsOf(slot: AgentSlot): Set<string>;
  rotateSession(slot: AgentSlot, newKey: string): void;
}
