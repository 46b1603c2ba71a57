// Keep-alive of one authenticated socket: a ping every period, the round-trip
// time from its pong, one extra probe after a slow pong, and the verdict that
// the transport is lost when no pong comes within the probe budget.
import { PING_INTERVAL_MS, PONG_BUDGET_MS, PONG_TIMEOUT_MS, type RttListener } from "./types";

/** A ping scheduled by `pingNow` goes out at most this much later. */
const EARLY_PING_MAX_MS = 400;
/** A pong slower than this earns one more probe within the period. */
const SLOW_PONG_MS = 250;
const REPROBE_DELAY_MS = 1_800;
/** How often an overdue pong is looked for again while the page is still taking in frames that came after its ping. */
const QUEUED_FRAMES_RECHECK_MS = 1_000;

export interface KeepaliveHost {
  inBackground(): boolean;
  /** Authenticated with an open socket. */
  linkOpen(): boolean;
  currentSocket(): unknown;
  /** Writes a plain "ping" straight to the socket; may throw. */
  writePing(): void;
  loseTransport(socket: unknown): void;
  uploadsPending(): boolean;
  /** When the socket's latest frame arrived (milliseconds since the epoch; 0: none). */
  lastFrameAt(): number;
  /** Frames have arrived that the connection has yet to handle. */
  framesWaiting(): boolean;
  /** Uploads or downloads running. */
  transfersBusy(): boolean;
  /** In background mode: a background sync is running. */
  backgroundSyncRunning(): boolean;
  /** A "ping" through the connection's ordinary send path (background sync). */
  sendPingFrame(): void;
  /** After every periodic ping, once its pong is back: the move to the local network may be due. */
  afterPeriodicPing(): void;
  /** Whether a measured round trip says how the agent is reached (a link that keeps dying has none worth showing). */
  rttTrusted(): boolean;
}

type Timer = ReturnType<typeof setTimeout>;

export class Keepalive {
  pingTimer: ReturnType<typeof setInterval> | null = null;
  earlyPingTimer: Timer | null = null;
  pongTimer: Timer | null = null;
  reprobeTimer: Timer | null = null;
  reprobedThisCycle = false;
  keepaliveEpoch = 0;
  pongBudget = PONG_BUDGET_MS;
  probeStarted = 0;
  keepaliveSentAt = 0;
  lastRttMs: number | null = null;
  /** The last round trip measured on this link, shown or held back. */
  private measuredRtt: number | null = null;
  /**
   * The ping in flight is a periodic one. The move to the local network is
   * looked at once its pong is back: right after the write the ping's own
   * bytes still count as unsent on the socket, and nothing may be unsent
   * for the move.
   */
  private periodicPingInFlight = false;
  readonly rttListeners = new Set<RttListener>();

  constructor(private readonly host: KeepaliveHost) {}

  subscribeRtt(listener: RttListener): () => void {
    this.rttListeners.add(listener);
    listener(this.lastRttMs);
    return () => {
      this.rttListeners.delete(listener);
    };
  }

  /** Sets the round-trip time; listeners hear of a change unless silent. */
  setRtt(value: number | null, silent = false): void {
    if (value === this.lastRttMs) return;
    this.lastRttMs = value;
    if (silent) return;
    for (const listener of [...this.rttListeners]) {
      try {
        listener(value);
      } catch {
        // one listener's fault must not stop the others
      }
    }
  }

  start(immediate = false): void {
    this.stop(true);
    if (immediate) this.reprobedThisCycle = false;
    if (this.host.inBackground() || !this.host.linkOpen()) return;
    if (immediate || this.pongBudget < PONG_BUDGET_MS) this.sendPing();
    else this.pingNow();
    const epoch = this.keepaliveEpoch;
    this.pingTimer = setInterval(() => {
      if (epoch !== this.keepaliveEpoch) return;
      this.cancelReprobe();
      this.reprobedThisCycle = false;
      this.sendPing();
      this.periodicPingInFlight = this.pongTimer !== null;
    }, PING_INTERVAL_MS);
  }

  pingNow(): void {
    if (this.host.inBackground()) {
      if (this.host.backgroundSyncRunning() && this.host.linkOpen()) this.host.sendPingFrame();
      return;
    }
    if (!this.host.linkOpen() || this.earlyPingTimer !== null || this.pongTimer !== null) return;
    this.probeStarted = Date.now();
    const epoch = this.keepaliveEpoch;
    this.earlyPingTimer = setTimeout(
      () => {
        this.earlyPingTimer = null;
        if (epoch === this.keepaliveEpoch) this.sendPing();
      },
      Math.min(EARLY_PING_MAX_MS, this.pongBudget),
    );
  }

  sendPing(): void {
    if (this.host.inBackground() || !this.host.linkOpen() || this.pongTimer !== null) return;
    this.cancelEarlyPing();
    const now = Date.now();
    this.keepaliveSentAt = now;
    if (this.probeStarted === 0) this.probeStarted = now;
    const deadline = Math.min(PONG_TIMEOUT_MS, Math.max(0, this.pongBudget - Math.max(0, now - this.probeStarted)));
    const epoch = this.keepaliveEpoch;
    const socket = this.host.currentSocket();
    let timer: Timer | null = null;
    const overdue = () => {
      if (epoch !== this.keepaliveEpoch || this.pongTimer !== timer) return;
      if (this.host.currentSocket() !== socket || this.host.inBackground()) return;
      // The round trip last measured no longer says how the link is.
      this.measuredRtt = null;
      this.setRtt(null);
      // An upload can hold the agent's reader busy: one missed pong is forgiven.
      if (this.host.uploadsPending()) {
        this.pongTimer = null;
        this.pongBudget = PONG_BUDGET_MS;
        this.probeStarted = 0;
        return;
      }
      const lookAgainIn = (ms: number) => {
        timer = setTimeout(overdue, ms);
        this.pongTimer = timer;
      };
      const arrivedSincePing = this.host.lastFrameAt() > now;
      // The pong may have come already and wait behind pictures the page is
      // still taking in: it counts from when it arrived, not from its turn.
      if (arrivedSincePing && this.host.framesWaiting()) return lookAgainIn(QUEUED_FRAMES_RECHECK_MS);
      // Frames still arriving show the link alive with the pong queued
      // behind them (a flood of messages): it may come as long as the link
      // is never silent for a whole pong deadline.
      const silentUntil = this.host.lastFrameAt() + PONG_TIMEOUT_MS;
      if (arrivedSincePing && silentUntil > Date.now()) return lookAgainIn(silentUntil - Date.now());
      this.host.loseTransport(socket);
    };
    timer = setTimeout(overdue, deadline);
    this.pongTimer = timer;
    try {
      this.host.writePing();
    } catch {
      this.host.loseTransport(socket);
    }
  }

  /** A pong arrived at `arrival` (milliseconds since the epoch). */
  onPong(arrival: number): void {
    const rtt = this.keepaliveSentAt > 0 ? Math.max(0, arrival - this.keepaliveSentAt) : null;
    if (rtt !== null) {
      this.measuredRtt = rtt;
      if (this.host.rttTrusted()) this.setRtt(rtt);
    }
    this.keepaliveSentAt = 0;
    if (this.pongTimer !== null) clearTimeout(this.pongTimer);
    this.pongTimer = null;
    this.pongBudget = PONG_BUDGET_MS;
    this.probeStarted = 0;
    if (this.periodicPingInFlight) {
      this.periodicPingInFlight = false;
      this.host.afterPeriodicPing();
    }
    if (rtt === null || rtt <= SLOW_PONG_MS || !this.reprobeAllowed()) return;
    this.reprobedThisCycle = true;
    const epoch = this.keepaliveEpoch;
    this.reprobeTimer = setTimeout(() => {
      this.reprobeTimer = null;
      if (epoch === this.keepaliveEpoch && this.reprobeAllowed(true)) this.sendPing();
    }, REPROBE_DELAY_MS);
  }

  private reprobeAllowed(scheduled = false): boolean {
    if (!scheduled && this.reprobedThisCycle) return false;
    return !this.host.inBackground() && this.host.linkOpen() && !this.host.transfersBusy();
  }

  /** Stops every timer; in pause mode the time a probe has used stays spent. */
  stop(pause = false): void {
    if (pause && this.probeStarted > 0) {
      this.pongBudget = Math.max(0, this.pongBudget - Math.max(0, Date.now() - this.probeStarted));
    } else {
      this.pongBudget = PONG_BUDGET_MS;
    }
    this.probeStarted = 0;
    this.periodicPingInFlight = false;
    this.keepaliveEpoch += 1;
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    this.pingTimer = null;
    this.cancelEarlyPing();
    if (this.pongTimer !== null) clearTimeout(this.pongTimer);
    this.pongTimer = null;
    this.cancelReprobe();
    this.keepaliveSentAt = 0;
    this.measuredRtt = null;
    this.setRtt(null);
  }

  /** Shows the round trip held back while the link had yet to prove itself. */
  showMeasuredRtt(): void {
    if (this.measuredRtt !== null) this.setRtt(this.measuredRtt);
  }

  private cancelEarlyPing(): void {
    if (this.earlyPingTimer !== null) clearTimeout(this.earlyPingTimer);
    this.earlyPingTimer = null;
  }

  private cancelReprobe(): void {
    if (this.reprobeTimer !== null) clearTimeout(this.reprobeTimer);
    this.reprobeTimer = null;
  }
}
