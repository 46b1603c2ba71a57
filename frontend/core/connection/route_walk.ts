// How the connection reaches its agent: the walk over the local-network
// address, the ranked relays and the stored server, each route's socket
// attempt, and the move of a relay connection to the local network.
import { createPending, type Attempt, type AttemptKind } from "./attempt";
import { encodeFrame, isRelayUrl, relayFrontendUrl } from "./deps";
import { usableLocalServer } from "./hello";
import { helloKeys, helloOutcome, withHelloKey, type HelloOutcome } from "./hello_keys";
import { addressForLog, logInfo } from "./log";
import { rankRelays } from "./relay_rank";
import { RouteFailures } from "./route_failures";
import type { SocketCore } from "./socket_core";
import { probeSocketOpens } from "./socket_probe";
import { threadWebSocket } from "./threadSocket";
import { nativeWebSocket } from "./nativeSocket";
import {
  CONNECT_TIMEOUT_MS,
  LAN_PROBE_TIMEOUT_MS,
  codeError,
  defaultDeviceName,
  errorText,
  type Frame,
  type StoredConnection,
  type WebSocketLike,
} from "./types";

type Timer = ReturnType<typeof setTimeout>;

function unique(addresses: readonly string[]): string[] {
  return [...new Set(addresses)];
}

export const routeOperations = {
  connect(this: SocketCore, deviceName: string = defaultDeviceName()): Promise<Frame> {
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
  },

  async connectStored(this: SocketCore, epoch: number, deviceName: string): Promise<Frame> {
    const check = () => {
      if (this.manualClose || epoch !== this.connectEpoch) throw codeError("connection_cancelled");
    };
    const stored = await this.connectionPort.load();
    check();
    this.knownStored = stored;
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
  },

  /**
   * One route of the walk: its welcome, or null after noting why it failed.
   * A hello that fails on its way to a welcome is said again under the other
   * stored key, if there is one.
   */
  async tryRoute(
    this: SocketCore,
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
  },

  failWalk(this: SocketCore, failures: RouteFailures): never {
    // Every route may have said the agent does not know this device. Such
    // refusals come plain, as an agent must answer a hello it cannot open, so
    // anyone on the path could have written them: the pairing stays and the
    // usual back-off goes on; only a sealed refusal ends it.
    throw codeError(failures.allRefused ? "unauthorized" : failures.error);
  },

  /** Uploads, downloads, a live call or unsent bytes keep the current route. */
  busyForRouteChange(this: SocketCore): boolean {
    return (
      this.background ||
      this.uploads.size > 0 ||
      this.activeDownloads > 0 ||
      this.live.active() ||
      (this.socket?.bufferedAmount ?? 0) > 0
    );
  },

  attemptStored(
    this: SocketCore,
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
  },

  openWithTimeout(
    this: SocketCore,
    address: string,
    firstFrame: Frame,
    server: string,
    timeoutMs: number,
    timeoutError: string,
    kind: AttemptKind,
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
  },

  open(
    this: SocketCore,
    address: string,
    firstFrame: Frame,
    server: string,
    kind: AttemptKind,
  ): Promise<Frame> {
    this.activeServer = address;
    this.keepalive.setRtt(null, true);
    const pending = createPending();
    this.pending = pending;
    let ws: WebSocketLike;
    try {
      ws = new (this.givenWebSocket ?? nativeWebSocket() ?? threadWebSocket() ?? this.WS)(address);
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
  },

  /** Moves a relay connection to the agent's local address once that answers. */
  maybeSwitchToLan(this: SocketCore): Promise<void> {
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
        // What the walk loaded and the welcome updated: reading the vault again every ping period costs more than the check.
        const stored = this.knownStored ?? (this.knownStored = await this.connectionPort.load());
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
  },
};

export type RouteOperations = typeof routeOperations;
