// Keep-alive of the authenticated socket, the loss of the transport, and the
// back-off of the reconnects that follow.
import { isRelayUrl } from "./deps";
import type { SocketCore } from "./socket_core";
import { RECONNECT_MAX_MS, type WebSocketLike } from "./types";

type Timer = ReturnType<typeof setTimeout>;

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

  scheduleReconnect(this: SocketCore): void {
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
  },

  cancelReconnect(this: SocketCore): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  },
};

export type KeepaliveOperations = typeof keepaliveOperations;
