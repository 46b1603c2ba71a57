// The connection to one paired agent: one WebSocket at a time, its keys,
// the connection state, its listeners and every timer of the link.
import {
  base64UrlDecode,
  base64UrlEncode,
  deriveDeviceKey,
  deviceRoomServer,
  encodeFrame,
  isAllowedLocalServerUrl,
  isRelayUrl,
  isToolProgressMessage,
  pairFrame,
  pairingServerKey,
  randomBytes,
  receiveCacheTimer,
  relayDeviceServer,
  relayFrontendUrl,
  updateCacheTyping,
  x25519PublicKey,
  x25519SharedSecret,
  type ArchiveTransfers,
  type CacheTimerSnapshot,
  type LargeFrameText,
  type SealedEnvelope,
} from "./deps";
import { errorCodeOf, errorEventFrame } from "./error_frames";
import { buildHelloFrame, usableLocalServer } from "./hello";
import { helloKeys, helloOutcome, withHelloKey, type HelloOutcome } from "./hello_keys";
import { Keepalive } from "./keepalive";
import { createLegacyConnectionStore, type LegacyConnectionStore } from "./legacy_store";
import { LiveGate } from "./live_gate";
import { addressForLog, logInfo, logWarn } from "./log";
import { agreeNewKey } from "./rekey";
import { rankRelays } from "./relay_rank";
import { RouteFailures } from "./route_failures";
import type { SocketCore } from "./socket_core";
import { discardSocket, probeSocketOpens } from "./socket_probe";
import { backgroundOperations, type BackgroundOperations } from "./background";
import { requestOperations, type RequestOperations } from "./requests";
import { transferOperations, type TransferOperations } from "./transfer_operations";
import { UploadRegistry } from "./uploads";
import { FarEndReads } from "./far_end_reads";
import { BULK_FRAME_CHARS, WireProtection, type BegunBulk, type WireContext } from "./wire";
import { OpeningAhead } from "./openingAhead";
import { HeldFrame, threadWebSocket } from "./threadSocket";
import { nextTask } from "../nextTask";
import { afterTyping, largeFrameArrived, largeFrameHandled } from "../quietTask";
import {
  BAD_FRAME_CLOSE_CODE,
  CONNECT_TIMEOUT_MS,
  HELLO_APP_VERSION,
  LAN_PROBE_TIMEOUT_MS,
  PAIRING_ATTEMPTS_PER_ENDPOINT,
  PAIRING_RETRY_DELAY_MS,
  PAIRING_TIMEOUT_MS,
  PASSED_FRAME_TYPES,
  RECONNECT_MAX_MS,
  RELAY_ROOM_TAKEN_CLOSE_CODE,
  asFrame,
  codeError,
  defaultDeviceName,
  errorText,
  type AgentConnectionStore,
  type ConnectionState,
  type Frame,
  type RelayEntry,
  type RttListener,
  type SocketEvent,
  type SocketListener,
  type StoredConnection,
  type WebSocketConstructor,
  type WebSocketLike,
  type ZunSocketOptions,
} from "./types";

/** One socket attempt: what the frame handlers need to know about it. */
interface Attempt {
  ws: WebSocketLike;
  address: string;
  /** The stored server this attempt stands for (tells a relay connection). */
  server: string;
  kind: "connect" | "pair";
  /** The agent the welcome must name: the stored id, or the id "paired" gave. */
  expectedDeviceId: string | null;
  /** The version-2 keys of the pairing this socket belongs to; null for version 1 and for connects. */
  pairing: PendingPairing | null;
  pairedHandled: boolean;
  /** A connect socket's hello: whether it went out and how it was refused; null on a pairing socket. */
  hello: HelloOutcome | null;
}

interface PendingAttempt {
  promise: Promise<Frame>;
  resolve(frame: Frame): void;
  reject(error: Error): void;
}

interface PendingPairing {
  privateKey: Uint8Array;
  spk: Uint8Array;
  cpk: Uint8Array;
}

type Timer = ReturnType<typeof setTimeout>;

const PASSED_TYPES: ReadonlySet<string> = new Set(PASSED_FRAME_TYPES);
/**
 * Large frames opened ahead of the one being handled: the thread opens the
 * next while the page handles one, and what it opened comes back to the page
 * as megabytes to take in, so more begun ahead would only land on the
 * person's keys.
 */
const LARGE_FRAMES_AHEAD = 1;

function createPending(): PendingAttempt {
  let resolve!: (frame: Frame) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<Frame>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  // A pending attempt may be rejected after its caller stopped waiting.
  promise.catch(() => undefined);
  return { promise, resolve, reject };
}

/**
 * The server a pairing stores: on a relay, the device's own room. A pairing
 * that went through a room went through a relay even when its address does
 * not look like one (a relay reached by its IP address): it stays one for
 * every later connection, or they would open it with no room.
 */
function pairedServer(attempt: Pick<Attempt, "server" | "address">, deviceId: string): string {
  if (!isRelayUrl(attempt.server) && isRelayUrl(attempt.address)) return deviceRoomServer(attempt.address, deviceId);
  return relayDeviceServer(attempt.server, deviceId);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function isStore(value: unknown): value is AgentConnectionStore {
  return typeof value === "object" && value !== null && typeof (value as { load?: unknown }).load === "function";
}

function defaultWebSocket(): WebSocketConstructor {
  return globalThis.WebSocket as unknown as WebSocketConstructor;
}

function featuresOf(frame: Frame | null): string[] {
  const features = frame?.features;
  return Array.isArray(features) ? features.filter((f): f is string => typeof f === "string") : [];
}

function unique(addresses: readonly string[]): string[] {
  return [...new Set(addresses)];
}

/** Relay entries in the shape the store keeps; anything malformed is left out. */
function relayEntries(value: unknown): RelayEntry[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const { url, server_rtt_ms: rtt } = entry as Record<string, unknown>;
    if (typeof url !== "string") return [];
    return [{ url, server_rtt_ms: typeof rtt === "number" && Number.isFinite(rtt) ? rtt : null }];
  });
}

export class ZunSocket implements SocketCore {
  readonly store: AgentConnectionStore | null;
  readonly WS: WebSocketConstructor;
  /**
   * What the connection's own socket is opened with when the caller gave
   * none: where the engine gives workers, a socket read on the connection
   * thread, whose large frames never come to the page's thread as text.
   */
  private readonly givenWebSocket: WebSocketConstructor | undefined;
  /** Store-less mode keeps its agent under the single-agent keys. */
  readonly connectionPort: AgentConnectionStore | LegacyConnectionStore;
  readonly storeWrites = new Set<Promise<unknown>>();
  state: ConnectionState = "disconnected";
  readonly listeners = new Set<SocketListener>();
  socket: WebSocketLike | null = null;
  private attempt: Attempt | null = null;
  /** Sockets given up while texts asked for before were still being sealed. */
  private readonly draining = new WeakSet<WebSocketLike>();
  /** The last bulk write still being sealed or written, or null. */
  private bulkWrites: Promise<void> | null = null;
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
  private readonly openingAhead = new OpeningAhead<BegunBulk | null>(LARGE_FRAMES_AHEAD, () => afterTyping().then(nextTask));
  lastWelcome: Frame | null = null;
  lastIncomingAt = 0;
  incomingRevision = 0;
  /** Frames whose handling has finished (background sync waits for it). */
  handledRevision = 0;
  readonly wire = new WireProtection();
  /** A key change answered on this socket whose new key no frame has opened under yet. */
  private unprovenKey: { ws: WebSocketLike; deviceKey: string } | null = null;
  pendingPairing: PendingPairing | null = null;
  skipLocalOnce = false;
  lanSwitchRequested = false;
  lanProbeFlight: Promise<void> | null = null;
  reconnectAttempt = 0;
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

  /** The socket's frames travel sealed both ways. */
  private linkSealed(): boolean {
    return this.wire.decryptor !== null && !this.wire.plainInForce(this.sendingContext());
  }

  /** Authenticated with an open socket. */
  linkOpen(): boolean {
    return this.authenticated && this.socket !== null && this.socket.readyState === this.WS.OPEN;
  }

  private isCurrent(ws: WebSocketLike): boolean {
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

  // ---- connect -------------------------------------------------------------

  connect(deviceName: string = defaultDeviceName()): Promise<Frame> {
    if (this.forgetDepth > 0) return Promise.reject(codeError("connection_forgetting"));
    if (this.connectFlight) return this.connectFlight;
    this.manualClose = false;
    const epoch = ++this.connectEpoch;
    const flight: Promise<Frame> = this.connectStored(epoch, deviceName)
      .catch((error: unknown) => {
        const text = errorText(error, "server_unavailable");
        if (epoch === this.connectEpoch && !this.manualClose && this.state !== "pairing") {
          this.rejectPending(text);
          this.closeSocket();
          this.setState(this.background ? "disconnected" : "error");
          this.scheduleReconnect();
        }
        throw codeError(text);
      })
      .finally(() => {
        if (this.connectFlight === flight) this.connectFlight = null;
      });
    this.connectFlight = flight;
    return flight;
  }

  private async connectStored(epoch: number, deviceName: string): Promise<Frame> {
    const check = () => {
      if (this.manualClose || epoch !== this.connectEpoch) throw codeError("connection_cancelled");
    };
    const stored = await this.connectionPort.load();
    check();
    if (!stored) {
      this.setState("pairing");
      throw codeError("pairing_required");
    }
    if (this.lanSwitchRequested) {
      this.lanSwitchRequested = false;
      if (this.busyForRouteChange() && this.lastWelcome) return this.lastWelcome;
    }
    const skipLocal = this.skipLocalOnce;
    this.skipLocalOnce = false;
    this.manualClose = false;
    this.deviceName = deviceName;
    this.cancelReconnect();
    this.closeSocket();
    this.setState("connecting");
    const storedFrontend = relayFrontendUrl(stored.server);
    const failures = new RouteFailures();
    const route = (address: string, timeoutMs: number, timeoutError: string, last: boolean) =>
      this.tryRoute(stored, address, timeoutMs, timeoutError, { failures, check, last });

    if (this.bgSyncFlight) {
      return (await route(storedFrontend, CONNECT_TIMEOUT_MS, "connection_timeout", true)) ?? this.failWalk(failures);
    }

    const local = usableLocalServer(stored);
    if (local && !skipLocal) {
      const welcome = await route(local, LAN_PROBE_TIMEOUT_MS, "local_probe_timeout", false);
      if (welcome) return welcome;
    }

    const relays = stored.relays ?? [];
    if (!skipLocal && isRelayUrl(stored.server) && relays.length > 1) {
      const ranked = await rankRelays(this.WS, relays);
      check();
      const addresses = unique([...ranked.map((relay) => relay.url), stored.server]);
      for (let i = 0; i < addresses.length; i += 1) {
        const last = i === addresses.length - 1;
        const welcome = await route(
          relayFrontendUrl(addresses[i] as string),
          CONNECT_TIMEOUT_MS,
          last ? "connection_timeout" : "local_probe_timeout",
          last,
        );
        if (welcome) return welcome;
      }
      return this.failWalk(failures);
    }

    return (await route(storedFrontend, CONNECT_TIMEOUT_MS, "connection_timeout", true)) ?? this.failWalk(failures);
  }

  /**
   * One route of the walk: its welcome, or null after noting why it failed.
   * A hello that fails on its way to a welcome is said again under the other
   * stored key, if there is one.
   */
  private async tryRoute(
    stored: StoredConnection,
    address: string,
    timeoutMs: number,
    timeoutError: string,
    walk: { failures: RouteFailures; check: () => void; last: boolean },
  ): Promise<Frame | null> {
    const keys = helloKeys(stored);
    let text = "server_unavailable";
    let refusedSealed = 0;
    for (let index = 0; index < keys.length; index += 1) {
      const key = keys[index] as string;
      const hello = helloOutcome(refusedSealed === keys.length - 1);
      if (index > 0) this.setState("connecting");
      try {
        const welcome = await this.attemptStored(withHelloKey(stored, key), address, timeoutMs, timeoutError, hello);
        if (keys.length > 1) await this.settleStagedKey(key === stored.deviceKey ? "drop" : "promote", stored.nextDeviceKey as string);
        return welcome;
      } catch (error) {
        text = errorText(error, "server_unavailable");
        // A sealed refusal of the last key came from the agent itself and has removed the pairing.
        if (text === "unauthorized" && this.manualClose) throw codeError(text);
        walk.check();
        if (hello.refusedSealed) refusedSealed += 1;
        // A route that never took the hello says nothing about the key.
        if (!hello.sent) break;
      }
    }
    walk.failures.note(text);
    if (!walk.last) {
      this.closeSocket();
      this.setState("connecting");
    }
    return null;
  }

  private failWalk(failures: RouteFailures): never {
    // Every route may have said the agent does not know this device. Such
    // refusals come plain, as an agent must answer a hello it cannot open, so
    // anyone on the path could have written them: the pairing stays and the
    // usual back-off goes on; only a sealed refusal ends it.
    throw codeError(failures.allRefused ? "unauthorized" : failures.error);
  }

  /** Makes the staged key the current one, or drops it; a store failure leaves both for the next hello. */
  async settleStagedKey(how: "promote" | "drop", deviceKey: string): Promise<void> {
    const port = this.connectionPort;
    const write = how === "promote" ? port.promoteKey?.(deviceKey) : port.dropStagedKey?.(deviceKey);
    if (!write) return;
    try {
      await this.storeWrite(write);
    } catch (error) {
      logWarn(`staged key not settled: ${errorText(error, "store_failed")}`);
    }
  }

  /** Uploads, downloads, a live call or unsent bytes keep the current route. */
  private busyForRouteChange(): boolean {
    return (
      this.background ||
      this.uploads.size > 0 ||
      this.activeDownloads > 0 ||
      this.live.active() ||
      (this.socket?.bufferedAmount ?? 0) > 0
    );
  }

  private attemptStored(
    stored: StoredConnection,
    address: string,
    timeoutMs: number,
    timeoutError: string,
    hello: HelloOutcome,
  ): Promise<Frame> {
    if (this.socket) this.closeSocket();
    let helloFrame: Frame;
    try {
      helloFrame = this.buildHello(stored, this.deviceName, address);
    } catch (error) {
      this.wire.clear();
      return Promise.reject(error instanceof Error ? error : codeError(errorText(error, "protocol_error")));
    }
    return this.openWithTimeout(address, helloFrame, stored.server, timeoutMs, timeoutError, {
      kind: "connect",
      expectedDeviceId: stored.deviceId,
      pairing: null,
      hello,
    });
  }

  /** The first frame of a stored connection's socket; switches its keys on. */
  buildHello(stored: StoredConnection, deviceName: string, address: string): Frame {
    return buildHelloFrame(this.wire, stored, deviceName, address);
  }

  private openWithTimeout(
    address: string,
    firstFrame: Frame,
    server: string,
    timeoutMs: number,
    timeoutError: string,
    kind: Pick<Attempt, "kind" | "expectedDeviceId" | "pairing" | "hello">,
  ): Promise<Frame> {
    let opened: Promise<Frame>;
    try {
      opened = this.open(address, firstFrame, server, kind);
    } catch (error) {
      return Promise.reject(error);
    }
    const pending = this.pending;
    let timer: Timer | undefined;
    const timeout = new Promise<never>((_resolve, reject) => {
      timer = setTimeout(() => {
        if (this.pending === pending) this.pending = null;
        reject(codeError(timeoutError));
      }, timeoutMs);
    });
    return Promise.race([opened, timeout]).finally(() => clearTimeout(timer));
  }

  private open(
    address: string,
    firstFrame: Frame,
    server: string,
    kind: Pick<Attempt, "kind" | "expectedDeviceId" | "pairing" | "hello">,
  ): Promise<Frame> {
    this.activeServer = address;
    this.keepalive.setRtt(null, true);
    const pending = createPending();
    this.pending = pending;
    let ws: WebSocketLike;
    try {
      ws = new (this.givenWebSocket ?? threadWebSocket() ?? this.WS)(address);
    } catch (error) {
      this.pending = null;
      this.setState("error");
      throw error instanceof Error ? error : codeError("WebSocket creation failed");
    }
    this.socket = ws;
    this.authenticated = false;
    const attempt: Attempt = { ws, address, server, ...kind, pairedHandled: false };
    this.attempt = attempt;
    logInfo("WS connecting:", addressForLog(address));
    ws.onopen = () => {
      if (!this.isCurrent(ws)) return;
      ws.send(encodeFrame(firstFrame));
      if (attempt.hello) attempt.hello.sent = true;
    };
    ws.onmessage = (event) => this.onSocketMessage(attempt, event.data);
    ws.onerror = () => this.onSocketError(ws);
    ws.onclose = (event) => this.onSocketClose(ws, event?.code ?? 0, event?.reason ?? "");
    return pending.promise;
  }

  // ---- pairing -------------------------------------------------------------

  async pair(server: string, ticket: string, deviceName: string, room?: string | null, spk?: string | null): Promise<Frame> {
    if (this.forgetDepth > 0) throw codeError("connection_forgetting");
    this.manualClose = false;
    this.deviceName = deviceName;
    this.cancelReconnect();
    this.closeSocket();
    this.setState("pairing");
    const code = ticket.trim().toUpperCase();
    const agentKey = spk || pairingServerKey(server, ticket);
    let frame: Frame;
    // Every attempt of this pairing keeps its version, even after a "paired"
    // of an earlier attempt was stored: a retry must not fall back to the
    // version that takes the device key in clear.
    let pairing: PendingPairing | null = null;
    if (agentKey) {
      const spkBytes = base64UrlDecode(agentKey, 32);
      const privateKey = randomBytes(32);
      const cpk = x25519PublicKey(privateKey);
      pairing = { privateKey, spk: spkBytes, cpk };
      this.pendingPairing = pairing;
      frame = asFrame(pairFrame(ticket, deviceName, base64UrlEncode(cpk)));
    } else {
      this.pendingPairing = null;
      frame = asFrame(pairFrame(ticket, deviceName));
    }
    const roomName = room || (isRelayUrl(server) ? `pair-${code}` : null);
    let endpoints = [server];
    if (roomName) {
      const stored = await this.connectionPort.load();
      endpoints = unique([server, ...(stored?.relays ?? []).map((relay) => relay.url)]);
    }
    let kept = "server_unavailable";
    for (const endpoint of endpoints) {
      for (let attempt = 1; attempt <= PAIRING_ATTEMPTS_PER_ENDPOINT; attempt += 1) {
        if (this.manualClose) throw codeError("pairing_cancelled");
        const address = relayFrontendUrl(endpoint, roomName ?? undefined);
        try {
          // Without the agent's key the device key comes back in clear.
          if (!pairing && !isAllowedLocalServerUrl(address)) throw codeError("insecure_transport");
          return await this.openWithTimeout(address, frame, endpoint, PAIRING_TIMEOUT_MS, "pairing_timeout", {
            kind: "pair",
            expectedDeviceId: null,
            pairing,
            hello: null,
          });
        } catch (error) {
          kept = errorText(error, "server_unavailable");
          this.rejectPending(kept);
          this.closeSocket();
          if (kept !== "relay_conflict_4409") break;
          if (attempt < PAIRING_ATTEMPTS_PER_ENDPOINT) await sleep(PAIRING_RETRY_DELAY_MS);
        }
      }
    }
    throw codeError(kept);
  }

  private async handlePaired(frame: Frame, attempt: Attempt): Promise<void> {
    // Only the socket a pairing opened, once, before its welcome: anything
    // else could replace the device key with one a relay chose.
    const pendingPairing = attempt.pairing;
    const v2Form = typeof frame.spk === "string" || typeof frame.cpk === "string";
    if (attempt.kind !== "pair" || attempt.pairedHandled || this.authenticated || (pendingPairing && !v2Form)) {
      throw new Error("Unexpected paired frame");
    }
    attempt.pairedHandled = true;
    const deviceId = frame.device_id;
    if (typeof deviceId !== "string" || deviceId === "") throw new Error("Paired frame omitted device id");
    const server = pairedServer(attempt, deviceId);
    let deviceKey: string;
    let e2e: boolean;
    if (pendingPairing) {
      if (frame.spk !== base64UrlEncode(pendingPairing.spk) || frame.cpk !== base64UrlEncode(pendingPairing.cpk)) {
        throw new Error("Pairing key confirmation failed");
      }
      const shared = x25519SharedSecret(pendingPairing.privateKey, pendingPairing.spk);
      const key = deriveDeviceKey(shared, pendingPairing.spk, pendingPairing.cpk);
      deviceKey = base64UrlEncode(key);
      this.wire.activate(key, deviceId);
      e2e = true;
    } else {
      if (typeof frame.device_key !== "string" || frame.device_key === "") {
        throw new Error("Paired frame omitted device key");
      }
      deviceKey = frame.device_key;
      e2e = false;
    }
    attempt.expectedDeviceId = deviceId;
    await this.storeWrite(this.connectionPort.savePaired({ deviceId, deviceKey, server, e2e }));
    if (!this.isCurrent(attempt.ws)) return;
    this.pendingPairing = null;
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

  // ---- incoming frames -----------------------------------------------------

  private onSocketMessage(attempt: Attempt, data: unknown): void {
    const ws = attempt.ws;
    // A frame held on the connection thread is let go once handled, or at once when it is not this connection's.
    const held = data instanceof HeldFrame ? data : null;
    if (ws !== this.socket) return held?.release();
    const arrival = Date.now();
    this.lastIncomingAt = arrival;
    this.incomingRevision += 1;
    const text: LargeFrameText = held ?? (typeof data === "string" ? data : String(data));
    const large = text.length >= BULK_FRAME_CHARS;
    const ahead = large ? this.openingAhead.arrive(() => this.beginWireBulk(text)) : null;
    if (large) largeFrameArrived();
    this.frameChain = this.frameChain.then(async () => {
      try {
        // Handing a picture's text to the opening thread is tens of milliseconds, and taking in what it
        // opened as much: both wait for the person's keys and then for a free thread.
        if (large) await afterTyping();
        if (large && held === null) await nextTask();
        const begun = ahead?.take() ?? null;
        if (ws !== this.socket) return;
        const frame = await this.wire.decodeBulk(text, this.wireContext(), begun);
        // A socket replaced while a large frame was opened: its frame is no longer this connection's.
        if (ws !== this.socket) return;
        // Taking in what the thread opened is tens of milliseconds: the rest waits for the keys and a free thread.
        if (large) await afterTyping().then(nextTask);
        await this.noteKeyProof(ws);
        await this.handleFrame(frame, attempt, arrival);
      } catch (error) {
        if (ws === this.socket) this.handleProtocolFailure(error);
      } finally {
        held?.release();
        if (large) largeFrameHandled();
        this.handledRevision += 1;
      }
    });
  }

  /** A large frame's opening, begun as it arrives; one that cannot begin is opened when its turn comes. */
  private beginWireBulk(text: LargeFrameText): BegunBulk | null {
    try {
      return this.wire.beginBulk(text);
    } catch {
      return null;
    }
  }

  decodeWire(text: string): Frame {
    return this.wire.decode(text, this.wireContext());
  }

  private wireContext(): WireContext {
    const attempt = this.attempt;
    return {
      address: this.activeServer,
      authenticated: this.authenticated,
      keysPending: attempt !== null && attempt.pairing !== null && !attempt.pairedHandled,
    };
  }

  /** What decides whether an outgoing frame is sealed: the server it goes to and whether the link is authenticated. */
  private sendingContext(): WireContext {
    return { address: this.activeServer, authenticated: this.authenticated };
  }

  protectPayload(frame: Frame): string {
    return this.wire.protect(frame, this.sendingContext());
  }

  async handleFrame(frame: Frame, attempt: Attempt, arrival: number): Promise<void> {
    this.trackTurn(frame);
    await this.handleReceivedFrame(frame, attempt, arrival);
    this.releaseIdleGrace();
  }

  private trackTurn(frame: Frame): void {
    switch (frame.t) {
      case "typing":
        if (frame.on === true) this.inFlightTurn = true;
        break;
      case "msg":
        if (frame.role === "user") this.inFlightTurn = true;
        else if (!isToolProgressMessage(typeof frame.text === "string" ? frame.text : "")) this.inFlightTurn = false;
        break;
      case "approval":
      case "clarify":
      case "error":
        this.inFlightTurn = false;
        break;
    }
  }

  async handleReceivedFrame(frame: Frame, attempt: Attempt, arrival: number): Promise<void> {
    const ws = attempt.ws;
    if (!this.isCurrent(ws)) return;
    const type = frame.t;
    if (type.startsWith("live.")) {
      this.live.receive(frame, this.wire.lastFrameEncrypted);
      return;
    }
    switch (type) {
      case "paired":
        return this.handlePaired(frame, attempt);
      case "rekey":
        return this.handleRekey(frame, ws);
      case "welcome":
        return this.handleWelcome(frame, attempt);
      case "background_capability": {
        if (this.lastWelcome) {
          const features = featuresOf(this.lastWelcome).filter((f) => f !== "background_media_v1");
          if (frame.available === true) features.push("background_media_v1");
          this.lastWelcome = { ...this.lastWelcome, features };
        }
        this.emit({ type: "background_capability", frame });
        return;
      }
      case "session_opened":
        this.clearCacheTimer();
        if (this.lastWelcome) this.lastWelcome = { ...this.lastWelcome, session_key: frame.session_key };
        this.emit({ type: "session_opened", frame });
        return;
      case "ping":
        this.answerPing(ws);
        return;
      case "pong":
        this.farEnd.answered();
        this.keepalive.onPong(arrival);
        return;
      case "file_begin":
      case "file_chunk":
      case "file_end":
      case "file_error":
        if (this.fileTransfers) await this.fileTransfers.receive(frame as never);
        return;
      case "cb_ack":
        this.emit({ type: "callback_ack", frame });
        if (frame.id !== undefined && frame.choice !== undefined && typeof frame.success === "boolean") {
          this.emit({
            type: "confirm_result",
            frame: { t: "confirm_result", id: frame.id, choice: frame.choice, success: frame.success },
          });
        }
        return;
      case "error":
        await this.handleErrorFrame(frame, attempt);
        // A download whose request the error names is over; it is asked for again later.
        if (this.authenticated && this.isCurrent(ws) && typeof frame.req === "string") {
          await this.fileTransfers?.refused(frame.req, errorCodeOf(frame));
        }
        return;
      case "upload_ready":
        if (typeof frame.id === "string") this.uploads.ready(frame.id);
        return;
      case "upload_complete":
        if (typeof frame.id === "string") this.uploads.complete(frame.id);
        return;
      case "state": {
        const now = Date.now();
        this.cacheTimerSnapshot = updateCacheTyping(receiveCacheTimer(frame as never, now), this.cacheTyping, now);
        this.emit({ type: "cache_timer", snapshot: this.cacheTimerSnapshot });
        this.emit({ type: "session_state", frame });
        return;
      }
      case "typing": {
        this.cacheTyping = frame.on === true;
        this.cacheTimerSnapshot = updateCacheTyping(this.cacheTimerSnapshot, this.cacheTyping, Date.now());
        this.emit({ type: "cache_timer", snapshot: this.cacheTimerSnapshot });
        this.emit({ type: "typing", frame });
        return;
      }
      case "msg":
        if (frame.id !== undefined && frame.id !== null) {
          try {
            this.send({ t: "ack", id: frame.id });
          } catch {
            // an unacknowledged message is sent again by the agent
          }
        }
        this.emit({ type: "message", frame });
        return;
      default:
        if (PASSED_TYPES.has(type)) this.emit({ type: type as (typeof PASSED_FRAME_TYPES)[number], frame });
    }
  }

  /** Answers an agent's or relay's ping; before the welcome it goes plain. */
  private answerPing(ws: WebSocketLike): void {
    if (this.authenticated) {
      this.send({ t: "pong" });
      return;
    }
    if (ws.readyState === this.WS.OPEN) ws.send(encodeFrame({ t: "pong" }));
  }

  private async handleWelcome(frame: Frame, attempt: Attempt): Promise<void> {
    const ws = attempt.ws;
    if (frame.device_id !== attempt.expectedDeviceId) {
      // The agent must be the one the stored key (or the pairing) belongs to.
      this.rejectPending("device_identity_mismatch");
      this.closeSocket();
      this.setState("error");
      return;
    }
    if (this.wire.pendingLegacyUpgrade) {
      this.wire.lanPlaintext = false;
      if (this.wire.lastFrameEncrypted && featuresOf(frame).includes("e2e")) {
        await this.persistE2E();
      } else {
        this.wire.switchOff();
      }
      if (!this.isCurrent(ws)) return;
      this.wire.pendingLegacyUpgrade = false;
    }
    this.wire.lanPlaintext = this.wire.lanPlaintext && !isRelayUrl(this.activeServer) && frame.lan_plaintext === true;

    const relayServer = frame.relay_server;
    const localServer = frame.local_server;
    const relays = relayEntries(frame.relays);
    await this.storeWrite(
      this.connectionPort.updateRoutes({
        // Named by the agent on a relay link, it is a relay however it looks.
        ...(typeof relayServer === "string" && relayServer !== "" && isRelayUrl(attempt.server)
          ? { server: deviceRoomServer(relayServer, frame.device_id as string) }
          : {}),
        localServer: typeof localServer === "string" && isAllowedLocalServerUrl(localServer) ? localServer : null,
        relays: relays.length > 1 ? relays : [],
      }),
    );
    if (!this.isCurrent(ws)) return;

    this.authenticated = true;
    this.reconnectAttempt = 0;
    this.lastWelcome = frame;
    this.setState("connected");
    this.keepalive.start(true);
    const pending = this.pending;
    this.pending = null;
    pending?.resolve(frame);
    this.sayOwedAborts();
    this.emit({ type: "welcome", frame });
    if (featuresOf(frame).includes("background_capability_v1") && this.isCurrent(ws)) {
      try {
        this.send({ t: "background_subscribe" });
      } catch {
        // the capability then stays as the welcome gave it
      }
    }
  }

  /** Tells the agent of the uploads given up while it could not be told, before anything is sent again. */
  private sayOwedAborts(): void {
    for (const id of this.uploads.takeOwedAborts()) {
      try {
        this.send({ t: "upload_abort", id });
      } catch {
        this.uploads.oweAbort(id);
      }
    }
  }

  /** Records that encryption is agreed. */
  async persistE2E(): Promise<void> {
    if (this.store) {
      const stored = await this.store.load();
      if (stored && !stored.e2e) await this.storeWrite(this.store.updateKey(stored.deviceKey));
      return;
    }
    const stored = await this.connectionPort.load();
    if (stored) await this.storeWrite(this.connectionPort.updateKey(stored.deviceKey));
  }

  private async handleRekey(frame: Frame, ws: WebSocketLike): Promise<void> {
    const deviceId = this.wire.activeDeviceId;
    const next = agreeNewKey(this.wire, frame);
    const staged = await this.stageChangedKey(next.deviceKeyText);
    if (!this.isCurrent(ws)) return;
    // Written under the old keys; only frames after this one use the new.
    this.writeInOrder(ws, this.protectPayload({ t: "rekey", cpk: next.cpk }));
    if (staged) {
      this.unprovenKey = { ws, deviceKey: next.deviceKeyText };
    } else {
      await this.replaceKey(next.deviceKeyText);
      if (!this.isCurrent(ws)) return;
    }
    this.wire.activate(next.deviceKey, deviceId);
  }

  /**
   * Keeps a key the agent changes to beside the current one, before the
   * answer leaves: from the moment it does, the agent may hold either key,
   * and the answer or the link can be lost on the way. False when the store
   * keeps one key only (the key then replaces the old one after the answer).
   */
  async stageChangedKey(deviceKey: string): Promise<boolean> {
    const port = this.connectionPort;
    if (!port.stageKey) return false;
    await this.storeWrite(port.stageKey(deviceKey));
    return true;
  }

  /** Replaces the stored key, for a store that keeps one key only. */
  async replaceKey(deviceKey: string): Promise<void> {
    await this.storeWrite(this.connectionPort.updateKey(deviceKey));
    await this.persistE2E();
  }

  /** A sealed frame that opened under the key of a key change shows the agent holds it. */
  private async noteKeyProof(ws: WebSocketLike): Promise<void> {
    const unproven = this.unprovenKey;
    if (!unproven) return;
    if (unproven.ws !== ws) {
      this.unprovenKey = null;
      return;
    }
    if (!this.wire.lastFrameEncrypted) return;
    this.unprovenKey = null;
    await this.settleStagedKey("promote", unproven.deviceKey);
  }

  private async handleErrorFrame(frame: Frame, attempt: Attempt): Promise<void> {
    const ws = attempt.ws;
    const code = errorCodeOf(frame);
    if (code === "unauthorized" && !this.authenticated && !isRelayUrl(this.activeServer) && isRelayUrl(attempt.server)) {
      // The local-network side of a relay-paired agent refused us; the relays may not.
      this.rejectPending("local_auth_failed");
      this.closeSocket();
      return;
    }
    const sealed = this.wire.lastFrameEncrypted;
    // Only a sealed frame, or one on a link agreed to be plain, is known to
    // come from the agent: a plain one on a sealed link can come from anyone
    // on the path. It is passed on marked unverified, and can fail at most
    // the request it names.
    const verified = sealed || (this.authenticated && !this.linkSealed());
    this.emit({ type: "error", frame: errorEventFrame(frame, verified) });
    if (!this.isCurrent(ws)) return;
    if (code === "bad_upload") {
      // A plain refusal fails the uploads too (sending them again mends a
      // forged one), but only the agent's own words are repeated to the person.
      const words = verified && typeof frame.message === "string" && frame.message ? frame.message : "bad_upload";
      this.uploads.failAll(words, "bad_upload");
    }
    if (code === "unauthorized" && !verified) {
      // The link and the pairing stay; before the welcome it fails this
      // route only, and the walk decides once every route has answered.
      if (this.authenticated) return;
      if (attempt.kind === "connect") {
        this.rejectPending("unauthorized");
        this.closeSocket();
        return;
      }
    }
    const hello = attempt.hello;
    if (code === "unauthorized" && !this.authenticated && hello && !hello.lastKey) {
      // The agent refused this key; the pairing stays until it refuses the other too.
      hello.refusedSealed = true;
      this.rejectPending("unauthorized");
      this.closeSocket();
      return;
    }
    if (code === "unauthorized") {
      this.lastWelcome = null;
      // A plain frame can come from anyone on the path: only a sealed one
      // removes the user's pairing.
      if (sealed) await this.clearCredentials();
      if (this.socket !== ws) return;
      this.manualClose = true;
      this.rejectPending("unauthorized");
      this.closeSocket();
      this.setState("pairing");
      return;
    }
    if (!this.authenticated && this.pending) {
      this.rejectPending(`server_error:${code}`);
      this.closeSocket();
      this.setState("error");
    }
  }

  private async clearCredentials(): Promise<void> {
    const port = this.connectionPort as Partial<LegacyConnectionStore> & AgentConnectionStore;
    const clear = port.clearCredentials ? port.clearCredentials() : port.clear();
    await this.storeWrite(clear);
  }

  handleProtocolFailure(error: unknown): void {
    const ws = this.socket;
    this.emit({
      type: "error",
      frame: { t: "error", code: "bad_frame", message: errorText(error, "Invalid server frame") },
    });
    if (!ws || this.socket !== ws) return;
    if (!this.authenticated) this.rejectPending("protocol_error");
    try {
      ws.close(BAD_FRAME_CLOSE_CODE, "bad_frame");
    } catch {
      this.loseTransport(ws);
    }
  }

  // ---- socket errors, closes and the client-side close ---------------------

  private onSocketError(ws: WebSocketLike): void {
    if (ws !== this.socket) return;
    logWarn("WS onerror");
    if (this.authenticated) this.loseTransport(ws);
  }

  private onSocketClose(ws: WebSocketLike, code: number, reason: string): void {
    if (ws !== this.socket) return;
    this.endGrace();
    this.live.reset();
    logInfo(
      "WS onclose",
      JSON.stringify({ code, reason, wasAuthenticated: this.authenticated, state: this.state }),
    );
    this.keepalive.stop();
    void this.fileTransfers?.disconnect();
    const epoch = this.connectEpoch;
    this.frameChain = this.frameChain.then(() => {
      if (epoch !== this.connectEpoch || ws !== this.socket) return;
      this.socket = null;
      this.attempt = null;
      const wasAuthenticated = this.authenticated;
      this.authenticated = false;
      this.wire.clear();
      this.uploads.failAll("upload_disconnected");
      if (!wasAuthenticated) {
        this.rejectPending(code === RELAY_ROOM_TAKEN_CLOSE_CODE ? "relay_conflict_4409" : "server_unavailable");
      }
      if (this.manualClose) {
        this.setState("disconnected");
      } else if (wasAuthenticated) {
        if (!isRelayUrl(this.activeServer)) this.skipLocalOnce = true;
        this.setState(this.background ? "disconnected" : "connecting");
        this.scheduleReconnect();
      } else if (this.state !== "pairing") {
        this.setState("error");
      }
    });
  }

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

  // What was asked to be written before the socket was given up (a call's
  // stop, sealed by the engine a moment later) still reaches it: the socket
  // hears nothing more, and closes once those texts are written.
  private discardAfterWrites(ws: WebSocketLike): void {
    const writes = this.bulkWrites;
    if (writes === null) {
      discardSocket(this.WS, ws);
      return;
    }
    ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
    this.draining.add(ws);
    void writes.then(() => {
      this.draining.delete(ws);
      discardSocket(this.WS, ws);
    });
  }

  rejectPending(code: string): void {
    const pending = this.pending;
    this.pending = null;
    pending?.reject(codeError(code));
  }

  // ---- keep-alive, loss and reconnection -----------------------------------

  startKeepalive(options: { immediate?: boolean } = {}): void {
    this.keepalive.start(options.immediate ?? false);
  }

  pingNow(): void {
    this.keepalive.pingNow();
  }

  sendKeepalive(): void {
    this.keepalive.sendPing();
  }

  stopKeepalive(pause = false): void {
    this.keepalive.stop(pause);
  }

  loseTransport(ws: WebSocketLike | null): void {
    if (!ws || ws !== this.socket) return;
    if (this.authenticated && !isRelayUrl(this.activeServer)) this.skipLocalOnce = true;
    this.rejectPending("server_unavailable");
    this.uploads.failAll("upload_disconnected");
    this.closeSocket();
    this.setState(this.background ? "disconnected" : "connecting");
    this.scheduleReconnect();
  }

  scheduleReconnect(): void {
    if (this.manualClose || this.background || this.reconnectTimer !== null) return;
    const base = Math.min(RECONNECT_MAX_MS, 1000 * 2 ** this.reconnectAttempt);
    this.reconnectAttempt += 1;
    const delay = this.skipLocalOnce ? 0 : Math.round(base * (0.8 + Math.random() * 0.4));
    const timer: Timer = setTimeout(() => {
      if (this.reconnectTimer !== timer) return;
      this.reconnectTimer = null;
      if (this.manualClose || this.background) return;
      this.connect(this.deviceName).catch(() => {
        if (this.reconnectTimer === null && !this.manualClose && this.state !== "pairing") this.scheduleReconnect();
      });
    }, delay);
    this.reconnectTimer = timer;
  }

  cancelReconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  /** Moves a relay connection to the agent's local address once that answers. */
  maybeSwitchToLan(): Promise<void> {
    if (this.lanProbeFlight) return this.lanProbeFlight;
    const ws = this.socket;
    const epoch = this.connectEpoch;
    const guard = () =>
      !this.manualClose &&
      !this.background &&
      this.socket === ws &&
      this.connectEpoch === epoch &&
      this.linkOpen() &&
      isRelayUrl(this.activeServer) &&
      this.connectFlight === null &&
      this.uploads.size === 0 &&
      !this.live.active() &&
      this.activeDownloads === 0 &&
      (ws?.bufferedAmount ?? 0) === 0;
    if (!guard()) return Promise.resolve();
    const flight = (async () => {
      try {
        const stored = await this.connectionPort.load();
        const local = stored ? usableLocalServer(stored) : null;
        if (!local || !guard()) return;
        const opens = await probeSocketOpens(this.WS, local, LAN_PROBE_TIMEOUT_MS);
        if (!opens || !guard()) return;
        await this.frameChain;
        if (!guard()) return;
        this.lanSwitchRequested = true;
        await this.connect(this.deviceName);
      } catch {
        // the relay connection stays as it is
      } finally {
        this.lanProbeFlight = null;
      }
    })();
    this.lanProbeFlight = flight;
    return flight;
  }

  // ---- writing -------------------------------------------------------------

  /** Writes one frame on the authenticated socket. */
  send(frame: Frame): void {
    const ws = this.writableSocket(frame);
    if (ws === null) return;
    this.writeInOrder(ws, this.protectPayload(frame));
    if (frame.t === "msg") this.inFlightTurn = true;
  }

  /**
   * Writes a bulk frame (an upload chunk: `frame` with `data` as its base64
   * member `data_b64`) sealed off the page's thread; settles once it is on
   * the socket.
   */
  sendBulk(frame: Frame, data: Uint8Array): Promise<void> {
    try {
      const ws = this.writableSocket(frame);
      if (ws === null) return Promise.resolve();
      return this.queueWrite(ws, this.wire.protectBulk(frame, data, this.sendingContext()));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** The socket to write `frame` on, or null when a live call's writer took it. */
  private writableSocket(frame: Frame): WebSocketLike | null {
    const ws = this.socket;
    if (!ws || ws.readyState !== this.WS.OPEN || !this.authenticated) throw codeError("not_connected");
    if (this.live.active()) {
      if (frame.t === "file_get" || frame.t === "msg" || frame.t.startsWith("upload_")) {
        throw codeError("LIVE_BULK_PAUSED");
      }
      this.live.enqueueControl(encodeFrame(frame));
      return null;
    }
    return ws;
  }

  // Envelope counters must reach the agent rising: while a bulk frame is
  // being sealed, every later text waits behind it.
  private writeInOrder(ws: WebSocketLike, text: string): void {
    if (this.bulkWrites === null) {
      ws.send(text);
      return;
    }
    // The socket went meanwhile: the frame goes with it, as a frame written to a closing socket would.
    this.queueWrite(ws, Promise.resolve(text)).catch(() => undefined);
  }

  private queueWrite(ws: WebSocketLike, text: Promise<string | SealedEnvelope>): Promise<void> {
    const previous = this.bulkWrites ?? Promise.resolve();
    const written = previous
      .then(() => text)
      .then((ready) => {
        if ((this.socket !== ws && !this.draining.has(ws)) || ws.readyState !== this.WS.OPEN) throw codeError("not_connected");
        if (typeof ready === "string") return ws.send(ready);
        if (ws.sendSealed) return ws.sendSealed(ready);
        ws.send(ready.text());
        ready.release();
      });
    const settled = written.then(
      () => undefined,
      () => undefined,
    );
    this.bulkWrites = settled;
    void settled.then(() => {
      if (this.bulkWrites === settled) this.bulkWrites = null;
    });
    return written;
  }

  /** The live writer's output: every text it puts on the wire. */
  private writeLiveText(text: string): void {
    const ws = this.socket;
    if (!ws || !this.authenticated || ws.readyState !== this.WS.OPEN) throw codeError("not_connected");
    const frame = JSON.parse(text) as Frame;
    if (this.live.dropsAudio(frame, ws.bufferedAmount)) return;
    this.live.checkBuffered(ws.bufferedAmount);
    // A socket that goes meanwhile takes the call with it; its close ends the call.
    this.queueWrite(ws, this.wire.protectQueued(this.live.numberAudio(frame), this.sendingContext())).catch(() => undefined);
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

// The request catalogue, background mode and transfers live in modules of
// their own and become the connection's methods here.
export interface ZunSocket extends RequestOperations, BackgroundOperations, TransferOperations {}
Object.assign(ZunSocket.prototype, requestOperations, backgroundOperations, transferOperations);
