// Types of the agent double's client helper (client.js).

export interface AgentDoubleInfo {
  /** Relay base addresses, e.g. "ws://127.0.0.1:40001/relay"; add ?role=frontend&room=... */
  relays: string[];
  /** The agent's direct endpoint on 127.0.0.1 (wss:// when started with tls). */
  direct: string;
  /** The agent's local-network endpoint on 127.0.0.2 (wss:// when started with tls). */
  lan: string;
  /** PEM certificate of the wss:// endpoints, or null without tls. */
  certificate: string | null;
  /** Control channel base address, "http://127.0.0.1:<port>". */
  control: string;
  pid: number;
}

export interface StartOptions {
  relays?: number;
  tls?: boolean;
  lifetimeMs?: number;
  controlPort?: number;
}

export interface LogEntry {
  seq: number;
  at: number;
  /** "c1", "c2", … for agent connections; "relay0", "room:<name>" for relay and phone events. */
  conn: string;
  dir: "in" | "out" | "event";
  /** Frame type, or an event name such as "open", "close", "authenticated", "pong_dropped". */
  t: string;
  sealed?: boolean;
  frame?: Record<string, unknown> | null;
  text?: string;
  error?: string;
}

export interface LogFilter {
  since?: number;
  t?: string;
  dir?: "in" | "out" | "event";
  conn?: string;
  /** waitFor only: how long to wait, at most 30,000 ms (default 5,000). */
  timeoutMs?: number;
}

export interface Ticket {
  code: string;
  version: 1 | 2;
  /** Base64url of the agent's X25519 public key (version 2 only). */
  spk?: string;
  relayRoom: string;
  /** The first relay with the pairing room in its query: a server address the client reads as a relay. */
  relayServer: string;
  relays: string[];
  direct: string;
}

export interface Device {
  deviceId: string;
  deviceKey: string;
  e2e: boolean;
  name: string;
  /** Version-2 hellos for this device whose MAC did not check. */
  badMacs?: number;
}

export interface ConnectionInfo {
  id: string;
  kind: "relay" | "direct" | "lan";
  room: string | null;
  secure: boolean;
  deviceId: string | null;
  authenticated: boolean;
  encrypted: boolean;
  lanPlaintext: boolean;
  closed: boolean;
}

export interface AgentScript {
  agentName?: string;
  features?: string[];
  voice?: unknown;
  favorites?: Array<{ id: string; provider: string }>;
  relayServer?: "auto" | string | null;
  localServer?: "auto" | string | null;
  relays?: "auto" | Array<{ url: string; server_rtt_ms: number | null }>;
  /** false: the "auto" relay addresses carry no room, as a relay reached by its IP address names them. */
  relayRooms?: boolean;
  relayRttMs?: number | null;
  lanPlaintext?: boolean;
  e2eUpgrade?: boolean;
  /** How a hello with an unknown device or a bad proof is refused: a plain "unauthorized" (default) or close 1008. */
  refuseHello?: "error" | "close";
  reply?: "echo" | "none" | "text";
  replyText?: string;
  replyTyping?: boolean;
  replyDraft?: boolean;
  backgroundAvailable?: boolean;
  processes?: unknown[];
  cronjobs?: unknown[];
  picker?: { kind: "model"; id: string; providers: unknown[] } | null;
  live?: { autoReady?: boolean; conversationId?: string; model?: string; closeOnStop?: boolean };
}

export type Fault =
  | { kind: "drop_pongs"; count?: number }
  | { kind: "delay_pongs"; ms: number }
  | { kind: "stall"; on?: boolean; ms?: number }
  | { kind: "withhold_welcome"; on?: boolean }
  | { kind: "bad_upload" }
  | { kind: "drop_acks"; count?: number }
  | { kind: "plain_error"; t: string; code?: string; message?: string; count?: number; withId?: boolean }
  | { kind: "lan_down"; on?: boolean }
  | { kind: "room_taken"; room: string; count?: number; relay?: number }
  | { kind: "clear" }
  | { kind: "close"; conn?: string; code?: number; reason?: string }
  | { kind: "send"; conn?: string; frame?: Record<string, unknown>; text?: string; plain?: boolean }
  | { kind: "unknown_type"; conn?: string; type?: string; members?: Record<string, unknown>; plain?: boolean }
  | { kind: "plain_frame"; conn?: string; frame?: Record<string, unknown> }
  | { kind: "replay"; conn?: string }
  | { kind: "wrong_prefix"; conn?: string; frame?: Record<string, unknown> }
  | { kind: "flip_bits"; conn?: string; bits: number[]; frame?: Record<string, unknown> }
  | { kind: "ping"; conn?: string };

export interface ArchiveFile {
  id: string;
  name?: string;
  mime?: string;
  dataBase64?: string;
  size?: number;
  chunkSize?: number;
  badDigest?: boolean;
  error?: "disabled" | "not_found" | "forbidden" | "unavailable" | "busy" | "too_large" | "bad_request";
  sessionKey?: string;
  stallAfterChunks?: number;
}

export class AgentDouble {
  readonly info: AgentDoubleInfo;
  get(path: string, query?: Record<string, unknown>): Promise<any>;
  post(path: string, body?: unknown): Promise<any>;
  script(patch: AgentScript): Promise<AgentScript>;
  pairing(options?: { version?: 1 | 2; code?: string }): Promise<Ticket>;
  addDevice(options?: Partial<Device>): Promise<Device>;
  addArchiveFile(file: ArchiveFile): Promise<{ id: string; size: number; sha256: string }>;
  fault(fault: Fault): Promise<unknown>;
  send(frame: Record<string, unknown>, options?: { conn?: string; plain?: boolean; keep?: boolean }): Promise<{ applied: string[] }>;
  flood(options: { count: number; perSecond?: number; text?: string; from?: number; conn?: string }): Promise<{ conn: string; sent: number; ms: number }>;
  rekey(conn?: string): Promise<{ applied: string[] }>;
  live(
    action: "ready" | "reply" | "reconnect" | "error" | "close" | "frame",
    options?: {
      conn?: string;
      samples?: number;
      chunkSamples?: number;
      text?: string;
      skipSeq?: number;
      repeatSeq?: number;
      readyAfterMs?: number;
      reason?: string;
      retryable?: boolean;
      frame?: Record<string, unknown>;
    },
  ): Promise<unknown>;
  relay(
    index: number,
    settings: {
      probeDelayMs?: number;
      probeSilent?: boolean;
      down?: boolean;
      inject?: { room: string; text: string };
      /** From now on the first text of each frontend in the room is answered with `text` (null: stop). */
      intercept?: { room: string; text: string | null };
      dropSealed?: { room: string; on?: boolean };
    },
  ): Promise<unknown>;
  phoneOffer(
    uri: string,
    agents: unknown[],
    options?: { tamper?: "aad" | "label"; plaintext?: string; text?: string },
  ): Promise<{ room: string; exp: number; relay: string | null }>;
  phone(room: string): Promise<{ room: string; sent: boolean; acks: Array<{ text: string; frame: unknown; at: number }> }>;
  reset(options?: { devices?: boolean }): Promise<unknown>;
  connections(): Promise<ConnectionInfo[]>;
  devices(): Promise<Device[]>;
  uploads(): Promise<Array<{ id: string; name: string; size: number; received: number; status: string; sha256: string | null }>>;
  liveState(conn?: string): Promise<{ session: unknown; generation: number; audioFrames: number; seqFaults: number; lastPlayed: unknown }>;
  log(filter?: LogFilter): Promise<LogEntry[]>;
  waitFor(filter?: LogFilter): Promise<LogEntry>;
  stop(): Promise<void>;
}

export function startAgentDouble(options?: StartOptions): Promise<AgentDouble>;
export function attachAgentDouble(controlUrl: string): Promise<AgentDouble>;
