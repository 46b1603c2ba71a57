// What the operation tables (requests, background mode, transfers) use of the
// connection they become methods of. The connection implements it, so the
// tables depend on this shape and never on the connection's module.
import type { ArchiveTransfers } from "./deps";
import type { LegacyConnectionStore } from "./legacy_store";
import type { LiveGate } from "./live_gate";
import type {
  AgentConnectionStore,
  ConnectionState,
  Frame,
  OutgoingAttachment,
  SocketListener,
  StoredConnection,
  WebSocketConstructor,
  WebSocketLike,
} from "./types";
import type { UploadRegistry } from "./uploads";
import type { FarEndReads } from "./far_end_reads";
import type { WireProtection } from "./wire";

export interface SocketCore {
  readonly WS: WebSocketConstructor;
  readonly connectionPort: AgentConnectionStore | LegacyConnectionStore;
  readonly listeners: Set<SocketListener>;
  readonly live: LiveGate;
  readonly uploads: UploadRegistry;
  readonly farEnd: FarEndReads;
  readonly wire: WireProtection;
  readonly runBackgroundTask: <T>(name: string, task: () => Promise<T>) => Promise<T>;
  state: ConnectionState;
  socket: WebSocketLike | null;
  deviceName: string;
  authenticated: boolean;
  manualClose: boolean;
  background: boolean;
  inFlightTurn: boolean;
  activeDownloads: number;
  connectEpoch: number;
  connectFlight: Promise<Frame> | null;
  bgSyncFlight: Promise<boolean> | null;
  finishGrace: (() => void) | null;
  finishBgSync: (() => void) | null;
  fileTransfers: ArchiveTransfers | null;
  lastIncomingAt: number;
  incomingRevision: number;
  handledRevision: number;

  getState(): ConnectionState;
  getActiveServer(): string;
  getWelcome(): Frame | null;
  getStoredConnection(): Promise<StoredConnection | null>;
  subscribe(listener: SocketListener): () => void;
  setState(state: ConnectionState): void;
  send(frame: Frame): void;
  sendBulk(frame: Frame, data: Uint8Array): Promise<void>;
  connect(deviceName?: string): Promise<Frame>;
  closeSocket(): void;
  rejectPending(code: string): void;
  pingNow(): void;
  startKeepalive(options?: { immediate?: boolean }): void;
  stopKeepalive(pause?: boolean): void;
  scheduleReconnect(): void;
  cancelReconnect(): void;
  maybeSwitchToLan(): Promise<void>;
  linkOpen(): boolean;
  releaseIdleGrace(): void;
  endGrace(): void;
  clearCacheTimer(): void;
  storeWrite<T>(write: Promise<T>): Promise<T>;
  persistE2E(): Promise<void>;
  stageChangedKey(deviceKey: string): Promise<boolean>;
  replaceKey(deviceKey: string): Promise<void>;
  settleStagedKey(how: "promote" | "drop", deviceKey: string): Promise<void>;

  // Operations one table calls, on itself or on another.
  sendMessage(
    text: string,
    attachments?: OutgoingAttachment[] | null,
    attachmentIds?: string[] | null,
    replyTo?: string | null,
    id?: string | null,
  ): string;
  sendCallback(data: string): void;
  sendCallbackThroughSideConnection(stored: StoredConnection, data: string): Promise<void>;
  waitForLiveEnd(): Promise<void>;
}
