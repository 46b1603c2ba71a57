// Shapes shared by the agent connection's modules: the states, the events its
// listeners receive, the storage port it reads and writes, and the socket
// constructor it is given.

export type ConnectionState = "disconnected" | "connecting" | "pairing" | "connected" | "error";

import type { RelayEntry, SealedEnvelope, StoredConnection } from "./deps";

export type { RelayEntry, StoredConnection };

/** One agent-protocol frame as it travels: a JSON object typed by `t`. */
export type Frame = { t: string; [member: string]: unknown };

export interface PairedRecord {
  deviceId: string;
  deviceKey: string;
  server: string;
  e2e: boolean;
}

export interface RouteUpdate {
  server?: string;
  localServer: string | null;
  relays: RelayEntry[];
}

/** The port through which one connection loads and updates its agent's data. */
export interface AgentConnectionStore {
  load(): Promise<StoredConnection | null>;
  savePaired(record: PairedRecord): Promise<unknown>;
  updateKey(deviceKey: string): Promise<unknown>;
  updateRoutes(routes: RouteUpdate): Promise<unknown>;
  clear(): Promise<unknown>;
  /**
   * A key change in two steps, for a store that can keep two keys: the new
   * key is staged before the answer goes out, promoted once the agent shows
   * it holds it, dropped once the agent shows it kept the old one. Without
   * these the new key simply replaces the old through `updateKey`.
   */
  stageKey?(deviceKey: string): Promise<unknown>;
  promoteKey?(deviceKey: string): Promise<unknown>;
  dropStagedKey?(deviceKey: string): Promise<unknown>;
}

/** A file carried inside a message frame. */
export interface OutgoingAttachment {
  name: string;
  mime: string;
  data_b64: string;
  kind?: string;
  duration_ms?: number;
}

/** What the connection needs from a WebSocket; the browser's and `ws` both fit. */
export interface WebSocketLike {
  readonly readyState: number;
  readonly bufferedAmount: number;
  /** `bufferedAmount` is the bytes not yet sent on the wire, not only those the page's engine still holds. */
  readonly countsUnsent?: boolean;
  send(data: string): void;
  /** Writes a sealed envelope's text where that costs the page least; without it the page writes the text. */
  sendSealed?(envelope: SealedEnvelope): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code?: number; reason?: string }) => void) | null;
}

export interface WebSocketConstructor {
  new (url: string): WebSocketLike;
  readonly CONNECTING: number;
  readonly OPEN: number;
  readonly CLOSING: number;
  readonly CLOSED: number;
}

export interface ZunSocketOptions {
  store?: AgentConnectionStore | null;
  WebSocket?: WebSocketConstructor;
  /** Runs a named background task; the default runs it at once. */
  runBackgroundTask?: <T>(name: string, task: () => Promise<T>) => Promise<T>;
}

/** Agent frame types passed on to listeners under their own name. */
export const PASSED_FRAME_TYPES = [
  "tasks_result",
  "channels_result",
  "archive_list_result",
  "media_prepared",
  "msg_status_result",
  "transfer_ticket",
  "devices_list_result",
  "device_revoked",
  "progress",
  "image",
  "document",
  "voice",
  "approval",
  "clarify",
  "draft",
  "ack",
  "history",
  "sessions",
  "search",
  "picker",
  "transcript",
  "voice_state",
  "pick_result",
] as const;

export type FrameEventType =
  | (typeof PASSED_FRAME_TYPES)[number]
  | "welcome"
  | "live"
  | "error"
  | "message"
  | "session_state"
  | "callback_ack"
  | "confirm_result"
  | "background_capability"
  | "session_opened"
  | "typing";

export type SocketEvent<Snapshot = unknown> =
  | { type: "state"; state: ConnectionState }
  | { type: "cache_timer"; snapshot: Snapshot | null }
  | { type: FrameEventType; frame: Frame };

export type SocketListener = (event: SocketEvent) => void;
export type RttListener = (rttMs: number | null) => void;

/** A typed frame from a builder, seen as the connection's open frame shape. */
export function asFrame(frame: { t: string }): Frame {
  return frame as Frame;
}

/** A failure whose message is its code, the way every connection error reads. */
export function codeError(code: string): Error {
  return new Error(code);
}

export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return fallback;
}

export const PING_INTERVAL_MS = 25_000;
export const PONG_TIMEOUT_MS = 10_000;
export const PONG_BUDGET_MS = PONG_TIMEOUT_MS + 400;
export const RECONNECT_MAX_MS = 30_000;
export const UPLOAD_CHUNK_BYTES = 262_144;
export const UPLOAD_IDLE_MS = 120_000;
export const UPLOAD_TOTAL_MS = 7_200_000;
export const LAN_PROBE_TIMEOUT_MS = 1_000;
export const RELAY_PROBE_TIMEOUT_MS = 1_500;
export const RELAY_PROBE_SAMPLES = 2;
export const DEFAULT_SERVER_RTT_MS = 150;
export const CONNECT_TIMEOUT_MS = 8_000;
export const HELLO_APP_VERSION = "1.0.0-desktop";
export const PAIRING_TIMEOUT_MS = 15_000;
export const PAIRING_ATTEMPTS_PER_ENDPOINT = 3;
export const PAIRING_RETRY_DELAY_MS = 1_000;
export const BAD_FRAME_CLOSE_CODE = 4003;
export const RELAY_ROOM_TAKEN_CLOSE_CODE = 4409;
/** The core refused a frame over the largest an agent sends, by its header. */
export const FRAME_TOO_LARGE_CLOSE_CODE = 1009;
/** The core gave the link up: the bytes waiting on it did not move. */
export const LINK_STALLED_CLOSE_CODE = 4008;
/** The code of the error event that says the link refused a frame for its size. */
export const FRAME_TOO_LARGE_CODE = "frame_too_large";

export function defaultDeviceName(): string {
  return "Desktop";
}
