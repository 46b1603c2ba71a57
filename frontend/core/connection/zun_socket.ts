// The connection to one paired agent: one WebSocket at a time, its keys,
// the connection state, its listeners and every timer of the link. What it
// does lives in a module per concern (the route walk, hello and keys, the
// dispatch of incoming frames, keep-alive and reconnection, writing, and the
// request, background and transfer tables); this module holds the state they
// share and makes their operations the connection's methods.
import { encodeFrame, isRelayUrl, type ArchiveTransfers, type CacheTimerSnapshot } from "./deps";
import { featuresOf, type Attempt, type PendingAttempt, type PendingPairing } from "./attempt";
import { Keepalive } from "./keepalive";
import { createLegacyConnectionStore, type LegacyConnectionStore } from "./legacy_store";
import { LiveGate } from "./live_gate";
import { logWarn } from "./log";
import type { SocketCore } from "./socket_core";
import { backgroundOperations, type BackgroundOperations } from "./background";
import { requestOperations, type RequestOperations } from "./requests";
import { transferOperations, type TransferOperations } from "./transfer_operations";
import { routeOperations, type RouteOperations } from "./route_walk";
import { helloAndKeyOperations, type HelloAndKeyOperations } from "./hello_and_keys";
import { dispatchOperations, type DispatchOperations } from "./dispatch";
import { keepaliveOperations, type KeepaliveOperations } from "./keepalive_and_reconnect";
import { writingOperations, type WritingOperations } from "./writing";
import { UploadRegistry } from "./uploads";
import { FarEndReads } from "./far_end_reads";
import { WireProtection, type BegunBulk } from "./wire";
import { OpeningAhead } from "./openingAhead";
import { nextTask } from "../nextTask";
import { afterTyping } from "../quietTask";
import {
  codeError,
  defaultDeviceName,
  errorText,
  type AgentConnectionStore,
  type ConnectionState,
  type Frame,
  type RttListener,
  type SocketEvent,
  type SocketListener,
  type StoredConnection,
  type WebSocketConstructor,
  type WebSocketLike,
  type ZunSocketOptions,
} from "./types";

type Timer = ReturnType<typeof setTimeout>;

/**
 * Large frames opened ahead of the one being handled: the thread opens the
 * next while the page handles one, and what it opened comes back to the page
 * as megabytes to take in, so more begun ahead would only land on the
 * person's keys.
 */
const LARGE_FRAMES_AHEAD = 1;

function isStore(value: unknown): value is AgentConnectionStore {
  return typeof value === "object" && value !== null && typeof (value as { load?: unknown }).load === "function";
}

function defaultWebSocket(): WebSocketConstructor {
  return globalThis.WebSocket as unknown as WebSocketConstructor;
}

export class ZunSocket implements SocketCore {
  readonly store: AgentConnectionStore | null;
  readonly WS: WebSocketConstructor;
  /**
   * What the connection's own socket is opened with when the caller gave
   * none: where the engine gives workers, a socket read on the connection
   * thread, whose large frames never come to the page's thread as text.
   */
  readonly givenWebSocket: WebSocketConstructor | undefined;
  /** Store-less mode keeps its agent under the single-agent keys. */
  readonly connectionPort: AgentConnectionStore | LegacyConnectionStore;
  readonly storeWrites = new Set<Promise<unknown>>();
  state: ConnectionState = "disconnected";
  readonly listeners = new Set<SocketListener>();
  socket: WebSocketLike | null = null;
  attempt: Attempt | null = null;
  /** Sockets given up while texts asked for before were still being sealed. */
  readonly draining = new WeakSet<WebSocketLike>();
  /** The last bulk write still being sealed or written, or null. */
  bulkWrites: Promise<void> | null = null;
  activeServer = "";
  deviceName = defaultDeviceName();
  authenticated = false;
  pending: PendingAttempt | null = null;
  connectEpoch = 0;
  connectFlight: Promise<Frame> | null = null;
  manualClose = false;
  forgetDepth = 0;
  frameChain: Promise<void> = Promise.resolve();
  /** Large frames begun opening ahead of the chain, at most this many at once. */
  // What is opened ahead comes back to the page as megabytes to take in: it is asked for between the person's keys.
  readonly openingAhead = new OpeningAhead<BegunBulk | null>(LARGE_FRAMES_AHEAD, () => afterTyping().then(nextTask));
  lastWelcome: Frame | null = null;
  lastIncomingAt = 0;
  incomingRevision = 0;
  /** Frames whose handling has finished (background sync waits for it). */
  handledRevision = 0;
  readonly wire = new WireProtection();
  /** A key change answered on this socket whose new key no frame has opened under yet. */
  unprovenKey: { ws: WebSocketLike; deviceKey: string } | null = null;
  pendingPairing: PendingPairing | null = null;
  skipLocalOnce = false;
  lanSwitchRequested = false;
  lanProbeFlight: Promise<void> | null = null;
  reconnectAttempt = 0;
  /** The agent's stored record as the route walk last loaded it, with what later welcomes changed. */
  knownStored: StoredConnection | null = null;
  /** The current or last welcomed link lasted (its welcome started the back-off over). */
  linkLasted = false;
  linkLastedTimer: Timer | null = null;
  reconnectTimer: Timer | null = null;
  readonly keepalive: Keepalive;
  cacheTimerSnapshot: CacheTimerSnapshot | null = null;
  cacheTyping = false;
  background = false;
  inFlightTurn = false;
  finishGrace: (() => void) | null = null;
  bgSyncFlight: Promise<boolean> | null = null;
  finishBgSync: (() => void) | null = null;
  readonly uploads: UploadRegistry;
  readonly farEnd: FarEndReads;
  fileTransfers: ArchiveTransfers | null = null;
  activeDownloads = 0;
  readonly live: LiveGate;
  readonly runBackgroundTask: <T>(name: string, task: () => Promise<T>) => Promise<T>;

  constructor(options?: AgentConnectionStore | ZunSocketOptions | null) {
    const opts: ZunSocketOptions = isStore(options) ? { store: options } : (options ?? {});
    this.store = opts.store ?? null;
    this.WS = opts.WebSocket ?? defaultWebSocket();
    this.givenWebSocket = opts.WebSocket;
    this.connectionPort = this.store ?? createLegacyConnectionStore();
    this.runBackgroundTask = opts.runBackgroundTask ?? ((_name, task) => task());
    this.keepalive = new Keepalive({
      inBackground: () => this.background,
      linkOpen: () => this.linkOpen(),
      currentSocket: () => this.socket,
      writePing: () => this.socket?.send(encodeFrame({ t: "ping" })),
      loseTransport: (socket) => this.loseTransport(socket as WebSocketLike),
      uploadsPending: () => this.uploads.size > 0,
      lastFrameAt: () => this.lastIncomingAt,
      framesWaiting: () => this.handledRevision !== this.incomingRevision,
      transfersBusy: () => this.uploads.size > 0 || this.activeDownloads > 0,
      backgroundSyncRunning: () => this.bgSyncFlight !== null,
      sendPingFrame: () => this.send({ t: "ping" }),
      afterPeriodicPing: () => void this.maybeSwitchToLan(),
      rttTrusted: () => this.rttTrusted(),
    });
    this.uploads = new UploadRegistry();
    this.farEnd = new FarEndReads(() => {
      const ws = this.socket;
      if (ws === null || ws.readyState !== this.WS.OPEN) return false;
      this.writeInOrder(ws, encodeFrame({ t: "ping" }));
      return true;
    });
    this.live = new LiveGate({
      authenticated: () => this.authenticated,
      socketOpen: () => this.socket !== null && this.socket.readyState === this.WS.OPEN,
      bufferedAmount: () => this.socket?.bufferedAmount ?? 0,
      encrypted: () => this.wire.encryptor !== null,
      plainLocal: () => this.wire.lanPlaintext && !isRelayUrl(this.activeServer),
      liveNegotiated: () => featuresOf(this.lastWelcome).includes("live_v1"),
      inBackground: () => this.background,
      currentSocket: () => this.socket,
      transfersBusy: () => this.uploads.size > 0 || this.activeDownloads > 0,
      write: (text) => this.writeLiveText(text),
      failFrame: (error) => this.handleProtocolFailure(error),
      emit: (event) => this.emit(event),
    });
  }

  // ---- listeners and state -------------------------------------------------

  subscribe(listener: SocketListener): () => void {
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    if (this.lastWelcome) listener({ type: "welcome", frame: this.lastWelcome });
    return () => {
      this.listeners.delete(listener);
    };
  }

  emit(event: SocketEvent): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(event);
      } catch (error) {
        logWarn("listener failed", errorText(error, "unknown error"));
      }
    }
  }

  setState(state: ConnectionState): void {
    if (state === this.state) return;
    if (state !== "connected") this.clearCacheTimer();
    this.state = state;
    this.emit({ type: "state", state });
  }

  getState(): ConnectionState {
    return this.state;
  }

  getWelcome(): Frame | null {
    return this.lastWelcome;
  }

  getActiveServer(): string {
    return this.activeServer;
  }

  getCacheTimerSnapshot(): CacheTimerSnapshot | null {
    return this.cacheTimerSnapshot;
  }

  getStoredConnection(): Promise<StoredConnection | null> {
    return this.connectionPort.load();
  }

  subscribeRtt(listener: RttListener): () => void {
    return this.keepalive.subscribeRtt(listener);
  }

  getLastRttMs(): number | null {
    return this.keepalive.lastRttMs;
  }

  clearCacheTimer(): void {
    this.cacheTyping = false;
    this.cacheTimerSnapshot = null;
    this.emit({ type: "cache_timer", snapshot: null });
  }

  /** Authenticated with an open socket. */
  linkOpen(): boolean {
    return this.authenticated && this.socket !== null && this.socket.readyState === this.WS.OPEN;
  }

  isCurrent(ws: WebSocketLike): boolean {
    return this.socket === ws && !this.manualClose;
  }

  /** Tracks a store write so that a forget clears the store only after it. */
  storeWrite<T>(write: Promise<T>): Promise<T> {
    this.storeWrites.add(write);
    const settle = () => {
      this.storeWrites.delete(write);
    };
    write.then(settle, settle);
    return write;
  }

  // ---- forget --------------------------------------------------------------

  async disconnectAndForget(): Promise<void> {
    this.forgetDepth += 1;
    try {
      this.inFlightTurn = false;
      this.finishBgSync?.();
      this.manualClose = true;
      this.connectEpoch += 1;
      this.connectFlight = null;
      this.rejectPending("connection_cancelled");
      this.uploads.failAll("disconnected");
      this.cancelReconnect();
      this.closeSocket();
      this.lastWelcome = null;
      this.activeServer = "";
      this.keepalive.setRtt(null);
      this.setState("disconnected");
      let firstFailure: unknown = null;
      while (this.storeWrites.size > 0) {
        const results = await Promise.allSettled([...this.storeWrites]);
        for (const result of results) {
          if (result.status === "rejected" && firstFailure === null) firstFailure = result.reason;
        }
      }
      try {
        await this.connectionPort.clear();
      } catch (error) {
        if (firstFailure === null) firstFailure = error;
      }
      if (firstFailure !== null) throw firstFailure;
    } finally {
      this.forgetDepth -= 1;
    }
  }

  // ---- socket errors, closes and the client-side close ---------------------

  /** Gives up the current socket from this side; state and pending stay. */
  closeSocket(): void {
    this.endGrace();
    this.authenticated = false;
    this.live.reset();
    void this.fileTransfers?.disconnect();
    this.keepalive.stop();
    this.wire.clear();
    const ws = this.socket;
    this.socket = null;
    this.attempt = null;
    if (ws) this.discardAfterWrites(ws);
  }

  rejectPending(code: string): void {
    const pending = this.pending;
    this.pending = null;
    pending?.reject(codeError(code));
  }

  // ---- background grace ----------------------------------------------------

  /** Ends the grace task when nothing is in flight any more. */
  releaseIdleGrace(): void {
    if (!this.inFlightTurn && this.uploads.size === 0 && this.activeDownloads === 0) this.endGrace();
  }

  endGrace(): void {
    this.finishGrace?.();
  }
}

export interface ZunSocket
  extends RouteOperations,
    HelloAndKeyOperations,
    DispatchOperations,
    KeepaliveOperations,
    WritingOperations,
    RequestOperations,
    BackgroundOperations,
    TransferOperations {}
Object.assign(
  ZunSocket.prototype,
  routeOperations,
  helloAndKeyOperations,
  dispatchOperations,
  keepaliveOperations,
  writingOperations,
  requestOperations,
  backgroundOperations,
  transferOperations,
);
