// Keep-alive of the authenticated socket, the loss of the transport, and the
// back-off of the reconnects that follow.
import { isRelayUrl } from "./deps";
import type { SocketCore } from "./socket_core";
import { RECONNECT_MAX_MS, type WebSocketLike } from "./types";

type Timer = ReturnType<typeof setTimeout>;

/**
 * A link that ends sooner than this after its welcome counts as a failed
 * attempt: a host that takes each link and then drops it (a device limit)
 * must meet a growing pause, not a reconnect for every welcome.
 */
export const LINK_LASTED_MS = 5_000;

export const keepaliveOperations = {
  startKeepalive(this: SocketCore, options: { immediate?: boolean } = {}): void {
    this.keepalive.start(options.immediate ?? false);
  },

  pingNow(this: SocketCore): void {
    this.keepalive.pingNow();
  },

  sendKeepalive(this: SocketCore): void {
    this.keepalive.sendPing();
  },

  stopKeepalive(this: SocketCore, pause = false): void {
    this.keepalive.stop(pause);
  },

  loseTransport(this: SocketCore, ws: WebSocketLike | null): void {
    if (!ws || ws !== this.socket) return;
    if (this.authenticated && !isRelayUrl(this.activeServer)) this.skipLocalOnce = true;
    this.rejectPending("server_unavailable");
    this.uploads.failAll("upload_disconnected");
    this.closeSocket();
    this.setState(this.background ? "disconnected" : "connecting");
    this.scheduleReconnect();
  },

  /**
   * The welcome was handled: once the link has lasted, the back-off starts
   * over and the round trip it measured is shown; until then it is one more
   * attempt.
   */
  linkWelcomed(this: SocketCore): void {
    const ws = this.socket;
    this.linkLasted = false;
    if (this.linkLastedTimer !== null) clearTimeout(this.linkLastedTimer);
    this.linkLastedTimer = setTimeout(() => {
      this.linkLastedTimer = null;
      if (this.socket !== ws || !this.linkOpen()) return;
      this.linkLasted = true;
      this.reconnectAttempt = 0;
      this.keepalive.showMeasuredRtt();
    }, LINK_LASTED_MS);
  },

  /** The round trip of this link says how the agent is reached: the link lasted, or no link has died young since the last that did. */
  rttTrusted(this: SocketCore): boolean {
    return this.linkLasted || this.reconnectAttempt === 0;
  },

  scheduleReconnect(this: SocketCore): void {
    if (this.manualClose || this.background || this.reconnectTimer !== null) return;
    const base = Math.min(RECONNECT_MAX_MS, 1000 * 2 ** this.reconnectAttempt);
    this.reconnectAttempt += 1;
    // Only a link that lasted comes back at once through the stored server; one that died young waits like any failure.
    const immediate = this.skipLocalOnce && this.linkLasted;
    const delay = immediate ? 0 : Math.round(base * (0.8 + Math.random() * 0.4));
    const timer: Timer = setTimeout(() => {
      if (this.reconnectTimer !== timer) return;
      this.reconnectTimer = null;
      if (this.manualClose || this.background) return;
      this.connect(this.deviceName).catch(() => {
        if (this.reconnectTimer === null && !this.manualClose && this.state !== "pairing") this.scheduleReconnect();
      });
    }, delay);
    this.reconnectTimer = timer;
  },

  cancelReconnect(this: SocketCore): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  },
};

export type KeepaliveOperations = typeof keepaliveOperations;
