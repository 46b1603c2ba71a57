// The connection's side of a live voice call: when live frames may be sent
// and received, the writer that shares the socket with every other frame
// during a call, the close timer, and file transfers paused until the call ends.
import { LiveLifecycle, LiveWriter, validateLiveClient } from "./deps";
import { codeError, errorText, type Frame, type SocketEvent } from "./types";

/** Most unsent bytes on the socket for live frames, and for a call to start. */
export const LIVE_BUFFER_LIMIT_BYTES = 32_768;
/**
 * Microphone audio stops well short of that bound: audio that filled the
 * socket up to it would leave no room for the call's control frames (the
 * played reports come while the agent speaks), and the first of them would
 * cost the link.
 */
export const LIVE_AUDIO_BUFFER_LIMIT_BYTES = LIVE_BUFFER_LIMIT_BYTES / 2;
const LIVE_CLOSE_TIMEOUT_MS = 10_000;
const MAX_BULK_WAITERS = 16;

export interface LiveGateHost {
  authenticated(): boolean;
  socketOpen(): boolean;
  bufferedAmount(): number;
  encrypted(): boolean;
  /** Plain local-network frames granted on an address that is no relay. */
  plainLocal(): boolean;
  liveNegotiated(): boolean;
  inBackground(): boolean;
  currentSocket(): unknown;
  /** Uploads pending or downloads running. */
  transfersBusy(): boolean;
  /** Puts one text of the writer on the wire; may throw. */
  write(text: string): void;
  /** A frame failure: "bad_frame" event and close 4003. */
  failFrame(error: unknown): void;
  emit(event: SocketEvent): void;
}

interface BulkWaiter {
  resolve(): void;
  reject(error: Error): void;
}

const handledFailures = new WeakSet<object>();

export class LiveGate {
  liveLifecycle = new LiveLifecycle();
  readonly liveWriter: LiveWriter;
  queuedLiveStart: Frame | null = null;
  liveCloseTimer: ReturnType<typeof setTimeout> | null = null;
  bulkWaiters: BulkWaiter[] = [];
  liveAudioKey = "";
  liveWireSeq = 0;

  constructor(private readonly host: LiveGateHost) {
    this.liveWriter = new LiveWriter(
      (text: string) => this.host.write(text),
      (error: unknown) => this.failTransport(error),
    );
  }

  active(): boolean {
    return this.liveLifecycle.active;
  }

  reconnecting(): boolean {
    return this.liveLifecycle.active && this.liveLifecycle.reconnecting;
  }

  private negotiated(encrypted: boolean): boolean {
    return this.host.authenticated() && (encrypted || this.host.plainLocal()) && this.host.liveNegotiated();
  }

  sendLive(frame: Frame): void {
    validateLiveClient(frame);
    if (!this.negotiated(this.host.encrypted())) throw codeError("LIVE_NOT_NEGOTIATED");
    if (!this.host.socketOpen()) throw codeError("not_connected");
    const lifecycle = this.liveLifecycle;
    if (lifecycle.active && lifecycle.closing) {
      if (frame.t === "live.stop" && frame.reason === "cancel_pending_start") {
        const header = lifecycle.header;
        if (
          header &&
          frame.live_session_id === header.live_session_id &&
          frame.connection_epoch === header.connection_epoch
        ) {
          this.queuedLiveStart = null;
        }
        return;
      }
      if (frame.t === "live.start") {
        if (this.queuedLiveStart && this.queuedLiveStart.request_id !== frame.request_id) {
          throw codeError("LIVE_CLOSING");
        }
        this.queuedLiveStart = frame;
        return;
      }
    }
    if (frame.t === "live.start") {
      const requestId = frame.request_id as string;
      if (!lifecycle.canStart(requestId)) throw codeError("LIVE_SESSION_ACTIVE");
      if (this.host.transfersBusy() || this.host.bufferedAmount() > LIVE_BUFFER_LIMIT_BYTES) {
        throw codeError("LIVE_BULK_BUSY");
      }
      lifecycle.start(requestId, (frame.requested_conversation_id as string | undefined) ?? null);
    }
    if (lifecycle.closing) return;
    if (frame.t === "live.audio" && lifecycle.reconnecting) return;
    try {
      if (frame.t === "live.stop" || (frame.t === "live.mute" && frame.muted === true)) this.liveWriter.dropAudio();
      this.liveWriter.enqueue(JSON.stringify(frame), frame.t === "live.audio" ? "audio" : "control");
      if (frame.t === "live.stop") {
        if (lifecycle.stop(frame)) this.armLiveClose();
        this.liveWriter.drain();
      }
    } catch (error) {
      this.failTransport(error);
      if (typeof error === "object" && error !== null) handledFailures.add(error);
      throw error;
    }
  }

  /** A control frame that `send` queues during a call. */
  enqueueControl(text: string): void {
    this.liveWriter.enqueue(text, "control");
  }

  /** Written "live.audio" frames are numbered from 0 per session and epoch. */
  numberAudio(frame: Frame): Frame {
    if (frame.t !== "live.audio") return frame;
    const key = `${String(frame.live_session_id)}\u0000${String(frame.connection_epoch)}`;
    if (key !== this.liveAudioKey) {
      this.liveAudioKey = key;
      this.liveWireSeq = 0;
    }
    const seq = this.liveWireSeq;
    this.liveWireSeq += 1;
    return { ...frame, seq };
  }

  /**
   * Microphone audio the link cannot take now would be stale by the time it
   * could: on a slow or starved link it is left out, and the call and the
   * connection go on. Only other live frames over the full bound fail the link.
   */
  dropsAudio(frame: Frame, bufferedAmount: number): boolean {
    return frame.t === "live.audio" && bufferedAmount > LIVE_AUDIO_BUFFER_LIMIT_BYTES;
  }

  checkBuffered(bufferedAmount: number): void {
    if (bufferedAmount > LIVE_BUFFER_LIMIT_BYTES) throw codeError("LIVE_TRANSPORT_OVERFLOW");
  }

  /** An agent live frame from the connection's dispatch. */
  receive(frame: Frame, encrypted: boolean): void {
    if (!this.negotiated(encrypted)) throw codeError("LIVE_NOT_NEGOTIATED");
    const lifecycle = this.liveLifecycle;
    const wasClosing = lifecycle.active && lifecycle.closing;
    const verdict = lifecycle.receive(frame as never);
    if (verdict === "ready" || verdict === "reconnect") this.liveWriter.dropAudio();
    if (verdict !== "closed" && verdict !== "error" && verdict !== "ownership") {
      this.host.emit({ type: "live", frame });
      return;
    }
    const queued = this.queuedLiveStart;
    this.queuedLiveStart = null;
    this.cancelCloseTimer();
    this.liveWriter.clear();
    if (wasClosing && verdict !== "closed") {
      const reason = frame.t === "live.error" && typeof frame.reason === "string" ? frame.reason : "LIVE_CLOSE_FAILED";
      this.failTransport(codeError(reason));
      return;
    }
    if (queued) {
      lifecycle.start(queued.request_id as string, (queued.requested_conversation_id as string | undefined) ?? null);
    }
    this.host.emit({ type: "live", frame });
    if (!queued) {
      this.releaseWaiters();
      return;
    }
    try {
      this.sendLive(queued);
    } catch (error) {
      if (typeof error !== "object" || error === null || !handledFailures.has(error)) this.failTransport(error);
    }
  }

  armLiveClose(): void {
    this.cancelCloseTimer();
    if (this.host.inBackground() || !this.liveLifecycle.active || !this.liveLifecycle.closing) return;
    const socket = this.host.currentSocket();
    const timer = setTimeout(() => {
      if (this.liveCloseTimer !== timer) return;
      this.liveCloseTimer = null;
      if (this.host.currentSocket() !== socket || this.host.inBackground()) return;
      if (this.liveLifecycle.active && this.liveLifecycle.closing) this.failTransport(codeError("LIVE_CLOSE_TIMEOUT"));
    }, LIVE_CLOSE_TIMEOUT_MS);
    this.liveCloseTimer = timer;
  }

  private cancelCloseTimer(): void {
    if (this.liveCloseTimer !== null) clearTimeout(this.liveCloseTimer);
    this.liveCloseTimer = null;
  }

  clearLiveClose(): void {
    this.cancelCloseTimer();
    this.queuedLiveStart = null;
  }

  /** The socket is gone or failing: nothing of the call survives it. */
  reset(): void {
    this.clearLiveClose();
    this.liveWriter.clear();
    this.liveLifecycle.end();
    this.rejectWaiters("live_disconnected");
  }

  failTransport(error: unknown): void {
    this.reset();
    this.host.failFrame(error);
    this.host.emit({
      type: "live",
      frame: { t: "live.error", v: 1, reason: errorText(error, "LIVE_TRANSPORT_FAILED"), retryable: false },
    });
  }

  /**
   * Gives up a start that never got the agent's "live.ready" (setup timed out
   * or the user hung up while connecting). Nothing is written.
   */
  abandonStart(requestId: string): void {
    const lifecycle = this.liveLifecycle;
    if (!lifecycle.active || lifecycle.header || lifecycle.request !== requestId) return;
    this.clearLiveClose();
    this.liveWriter.clear();
    lifecycle.end();
    this.releaseWaiters();
  }

  waitForLiveEnd(): Promise<void> {
    if (!this.liveLifecycle.active) return Promise.resolve();
    if (this.bulkWaiters.length >= MAX_BULK_WAITERS) return Promise.reject(codeError("LIVE_BULK_OVERFLOW"));
    this.host.emit({
      type: "error",
      frame: { t: "error", code: "live_bulk_paused", message: "Live: file transfer paused until End" },
    });
    return new Promise((resolve, reject) => {
      this.bulkWaiters.push({ resolve, reject });
    });
  }

  private releaseWaiters(): void {
    const waiters = this.bulkWaiters;
    this.bulkWaiters = [];
    for (const waiter of waiters) waiter.resolve();
  }

  private rejectWaiters(reason: string): void {
    const waiters = this.bulkWaiters;
    this.bulkWaiters = [];
    for (const waiter of waiters) waiter.reject(codeError(reason));
  }
}
