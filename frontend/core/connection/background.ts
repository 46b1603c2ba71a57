// Background mode of a connection: suspend, resume, the grace that keeps a
// running turn alive, and the short sync a push notification asks for.
import { codeError } from "./types";
import type { SocketCore } from "./socket_core";

const GRACE_MS = 25_000;
const SYNC_DEFAULT_MS = 12_000;
const SYNC_MAX_MS = 25_000;
const SYNC_QUIET_MS = 1_000;
const SYNC_POLL_MS = 100;

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function socketBusy(socket: SocketCore): boolean {
  const ws = socket.socket;
  return ws !== null && (ws.readyState === socket.WS.CONNECTING || ws.readyState === socket.WS.OPEN);
}

function startGrace(socket: SocketCore): void {
  if (socket.finishGrace) return;
  void socket.runBackgroundTask(
    "zun-active-turn-grace",
    () =>
      new Promise<void>((resolve) => {
        const done = () => {
          clearTimeout(timer);
          if (socket.finishGrace === done) socket.finishGrace = null;
          resolve();
        };
        const timer = setTimeout(done, GRACE_MS);
        socket.finishGrace = done;
      }),
  );
}

async function runSync(socket: SocketCore, windowMs: number): Promise<boolean> {
  const start = Date.now();
  const startRevision = socket.incomingRevision;
  let failed = false;
  socket.finishBgSync = () => {
    failed = true;
  };
  let ok = false;
  let openedItself = false;
  let epoch = socket.connectEpoch;
  try {
    await Promise.resolve();
    if (!socket.background || socket.manualClose) return false;
    if (!socket.linkOpen()) {
      openedItself = socket.connectFlight === null;
      socket.connect(socket.deviceName).catch(() => {
        failed = true;
      });
    } else {
      try {
        socket.pingNow();
      } catch {
        failed = true;
      }
    }
    epoch = socket.connectEpoch;
    for (;;) {
      if (!socket.background || socket.manualClose || socket.connectEpoch !== epoch || failed) break;
      const quietSince = Math.max(start, socket.lastIncomingAt);
      if (
        socket.linkOpen() &&
        socket.incomingRevision > startRevision &&
        socket.handledRevision === socket.incomingRevision &&
        Date.now() - quietSince >= SYNC_QUIET_MS
      ) {
        ok = true;
        break;
      }
      const left = start + windowMs - Date.now();
      if (left <= 0) break;
      await sleep(Math.min(SYNC_POLL_MS, left));
    }
  } finally {
    socket.finishBgSync = null;
  }
  if (socket.background) {
    socket.stopKeepalive(true);
    socket.cancelReconnect();
    if (!ok && openedItself && socket.connectEpoch === epoch) {
      socket.connectEpoch += 1;
      socket.connectFlight = null;
      socket.rejectPending("background_sync_timeout");
      socket.closeSocket();
      if (socket.state !== "pairing") socket.setState("disconnected");
    }
  }
  return ok;
}

export const backgroundOperations = {
  suspend(this: SocketCore): void {
    const wasBackground = this.background;
    this.background = true;
    this.cancelReconnect();
    this.live.armLiveClose();
    this.stopKeepalive(true);
    const busy = this.inFlightTurn || this.uploads.size > 0 || this.activeDownloads > 0;
    if (!wasBackground && this.linkOpen() && busy) startGrace(this);
  },

  resume(this: SocketCore): void {
    this.endGrace();
    this.finishBgSync?.();
    const wasBackground = this.background;
    this.background = false;
    if (this.manualClose) return;
    if (wasBackground) this.live.armLiveClose();
    if (this.linkOpen()) {
      void this.maybeSwitchToLan();
      if (wasBackground) this.startKeepalive();
      else this.pingNow();
      return;
    }
    if (this.connectFlight === null && !socketBusy(this)) {
      this.cancelReconnect();
      this.connect(this.deviceName).catch(() => {
        if (this.state !== "pairing") this.scheduleReconnect();
      });
    }
  },

  syncInBackground(this: SocketCore, ms: number = SYNC_DEFAULT_MS): Promise<boolean> {
    if (!this.background || this.manualClose || this.listeners.size === 0) return Promise.resolve(false);
    if (this.bgSyncFlight) return this.bgSyncFlight;
    const windowMs = Number.isFinite(ms) ? Math.min(SYNC_MAX_MS, Math.max(0, ms)) : SYNC_DEFAULT_MS;
    if (windowMs === 0) return Promise.resolve(false);
    const flight = this.runBackgroundTask("zun-bg-push-sync", () => runSync(this, windowMs)).finally(() => {
      if (this.bgSyncFlight === flight) this.bgSyncFlight = null;
    });
    this.bgSyncFlight = flight;
    return flight;
  },
};

export type BackgroundOperations = typeof backgroundOperations;

export { codeError };
