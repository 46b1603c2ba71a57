// What the operation tables (route walk, hello and keys, dispatch, keep-alive
// and reconnection, writing, requests, background mode, transfers) use of the
// connection they become methods of. The connection implements it, so the
// tables depend on this shape and never on the connection's module.
import type { Attempt, AttemptKind, PendingAttempt, PendingPairing } from "./attempt";
import type { ArchiveTransfers, CacheTimerSnapshot, LargeFrameText, SealedEnvelope } from "./deps";
import type { HelloOutcome } from "./hello_keys";
import type { Keepalive } from "./keepalive";
import type { OpeningAhead } from "./openingAhead";
import type { RouteFailures } from "./route_failures";
import type { LegacyConnectionStore } from "./legacy_store";
import type { LiveGate } from "./live_gate";
import type {
  AgentConnectionStore,
  ConnectionState,
  Frame,
  OutgoingAttachment,
  SocketEvent,
  SocketListener,
  StoredConnection,
  WebSocketConstructor,
  WebSocketLike,
} from "./types";
import type { UploadRegistry } from "./uploads";
import type { FarEndReads } from "./far_end_reads";
import type { BegunBulk, WireContext, WireProtection } from "./wire";

export interface SocketCore {
  readonly WS: WebSocketConstructor;
  readonly store: AgentConnectionStore | null;
  /** The socket constructor the caller gave, if any. */
  readonly givenWebSocket: WebSocketConstructor | undefined;
  readonly storeWrites: Set<Promise<unknown>>;
  readonly keepalive: Keepalive;
  /** Sockets given up while texts asked for before were still being sealed. */
  readonly draining: WeakSet<WebSocketLike>;
  /** Large frames begun opening ahead of the chain. */
  readonly openingAhead: OpeningAhead<BegunBulk | null>;
  attempt: Attempt | null;
  /** The last bulk write still being sealed or written, or null. */
  bulkWrites: Promise<void> | null;
  activeServer: string;
  pending: PendingAttempt | null;
  forgetDepth: number;
  frameChain: Promise<void>;
  lastWelcome: Frame | null;
  /** A key change answered on this socket whose new key no frame has opened under yet. */
  unprovenKey: { ws: WebSocketLike; deviceKey: string } | null;
  pendingPairing: PendingPairing | null;
  skipLocalOnce: boolean;
  lanSwitchRequested: boolean;
  lanProbeFlight: Promise<void> | null;
  reconnectAttempt: number;
  /** The agent's stored record as the route walk last loaded it, with what later welcomes changed. */
  knownStored: StoredConnection | null;
  linkLasted: boolean;
  linkLastedTimer: ReturnType<typeof setTimeout> | null;
  reconnectTimer: ReturnType<typeof setTimeout> | null;
  cacheTimerSnapshot: CacheTimerSnapshot | null;
  cacheTyping: boolean;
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
  emit(event: SocketEvent): void;
  isCurrent(ws: WebSocketLike): boolean;

  // Route walk.
  connectStored(epoch: number, deviceName: string): Promise<Frame>;
  tryRoute(
    stored: StoredConnection,
    address: string,
    timeoutMs: number,
    timeoutError: string,
    walk: { failures: RouteFailures; check: () => void; last: boolean },
  ): Promise<Frame | null>;
  failWalk(failures: RouteFailures): never;
  busyForRouteChange(): boolean;
  attemptStored(stored: StoredConnection, address: string, timeoutMs: number, timeoutError: string, hello: HelloOutcome): Promise<Frame>;
  openWithTimeout(address: string, firstFrame: Frame, server: string, timeoutMs: number, timeoutError: string, kind: AttemptKind): Promise<Frame>;
  open(address: string, firstFrame: Frame, server: string, kind: AttemptKind): Promise<Frame>;

  // Hello and keys.
  buildHello(stored: StoredConnection, deviceName: string, address: string): Frame;
  handlePaired(frame: Frame, attempt: Attempt): Promise<void>;
  handleWelcome(frame: Frame, attempt: Attempt): Promise<void>;
  sayOwedAborts(): void;
  handleRekey(frame: Frame, ws: WebSocketLike): Promise<void>;
  noteKeyProof(ws: WebSocketLike): Promise<void>;
  clearCredentials(): Promise<void>;

  // Dispatch of incoming frames, socket errors and closes.
  onSocketMessage(attempt: Attempt, data: unknown): void;
  beginWireBulk(text: LargeFrameText): BegunBulk | null;
  wireContext(): WireContext;
  handleFrame(frame: Frame, attempt: Attempt, arrival: number): Promise<void>;
  trackTurn(frame: Frame): void;
  handleReceivedFrame(frame: Frame, attempt: Attempt, arrival: number): Promise<void>;
  answerPing(ws: WebSocketLike): void;
  linkSealed(): boolean;
  handleErrorFrame(frame: Frame, attempt: Attempt): Promise<void>;
  handleProtocolFailure(error: unknown): void;
  onSocketError(ws: WebSocketLike): void;
  onSocketClose(ws: WebSocketLike, code: number, reason: string): void;

  // Keep-alive, loss and reconnection.
  sendKeepalive(): void;
  linkWelcomed(): void;
  rttTrusted(): boolean;
  loseTransport(ws: WebSocketLike | null): void;

  // Writing.
  sendingContext(): WireContext;
  protectPayload(frame: Frame): string;
  writableSocket(frame: Frame): WebSocketLike | null;
  writeInOrder(ws: WebSocketLike, text: string): void;
  queueWrite(ws: WebSocketLike, text: Promise<string | SealedEnvelope>): Promise<void>;
  writeLiveText(text: string): void;
  discardAfterWrites(ws: WebSocketLike): void;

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
