// Judges each incoming live frame against the one call a connection or a
// controller holds. It does no I/O: callers act on the verdict.

import type { LiveHeader, LiveReadyFrame, LiveServerFrame } from "./frames";

export type LiveFrameVerdict = "ignore" | "ready" | "ownership" | "closed" | "error" | "reconnect" | "frame";

/** Frames that still count while the agent's provider reconnects: they report committed turns. */
const RECONNECT_PASS = new Set(["live.ack", "live.receipt", "live.revision"]);
/** Errors that only say the old provider link is gone; a reconnecting session outlives them. */
const RECONNECT_ERRORS = new Set(["not_ready", "stale_session"]);

function carried(value: unknown): boolean {
  return value !== undefined && value !== null;
}

export class LiveLifecycle {
  active = false;
  reconnecting = false;
  closing = false;
  header: LiveHeader | null = null;
  request = "";
  conversation: string | null = null;
  generation = 0;
  response = "";

  /** A new call may start when none is active, or the active one is this request and not closing. */
  canStart(request: string): boolean {
    return !this.active || (!this.closing && this.request === request);
  }

  start(request: string, conversation?: string | null): void {
    if (this.active && this.request === request) return;
    this.active = true;
    this.reconnecting = false;
    this.closing = false;
    this.header = null;
    this.request = request;
    this.conversation = conversation ? conversation : null;
    this.generation = 0;
    this.response = "";
  }

  end(): void {
    this.active = false;
    this.reconnecting = false;
    this.closing = false;
    this.header = null;
  }

  matches(frame: { live_session_id?: unknown; connection_epoch?: unknown }): boolean {
    return (
      this.active &&
      this.header !== null &&
      frame.live_session_id === this.header.live_session_id &&
      frame.connection_epoch === this.header.connection_epoch
    );
  }

  /** Marks the session as closing when the stop frame belongs to it; true when it did. */
  stop(frame: { live_session_id?: unknown; connection_epoch?: unknown }): boolean {
    if (!this.matches(frame) || this.closing) return false;
    this.closing = true;
    return true;
  }

  receive(frame: LiveServerFrame): LiveFrameVerdict {
    const terminal = frame.t === "live.closed" || frame.t === "live.error";
    if (!this.active || (this.closing && !terminal)) return "ignore";

    if (frame.t === "live.ready") return this.receiveReady(frame);

    if (frame.t === "live.error" || frame.t === "live.closed") {
      if (carried(frame.live_session_id) && frame.live_session_id !== this.header?.live_session_id) return "ignore";
      if (carried(frame.connection_epoch) && frame.connection_epoch !== this.header?.connection_epoch) return "ignore";
      if (frame.t === "live.error" && RECONNECT_ERRORS.has(frame.reason) && this.reconnecting && !this.closing) {
        return "ignore";
      }
      this.end();
      return frame.t === "live.closed" ? "closed" : "error";
    }

    if (!this.matches(frame)) return "ignore";
    if (this.reconnecting && !RECONNECT_PASS.has(frame.t)) return "ignore";

    const epoch = frame.generation_epoch;
    const response = frame.response_id;
    if (typeof epoch === "number" && typeof response === "string" && response !== "") {
      if (epoch < this.generation) return "ignore";
      if (epoch === this.generation && response !== this.response) return "ignore";
      if (epoch > this.generation) {
        this.generation = epoch;
        this.response = response;
      }
    }

    if (
      (frame.t === "live.interrupt" && frame.reason === "provider_reconnect") ||
      (frame.t === "live.state" && frame.state === "reconnecting")
    ) {
      this.reconnecting = true;
      return "reconnect";
    }
    return "frame";
  }

  private receiveReady(frame: LiveReadyFrame): LiveFrameVerdict {
    if (frame.request_id !== this.request) return "ignore";
    if (
      this.header !== null &&
      (frame.live_session_id !== this.header.live_session_id ||
        frame.connection_epoch <= this.header.connection_epoch)
    ) {
      return "ignore";
    }
    if (this.conversation !== null && frame.conversation_id !== this.conversation) {
      this.end();
      return "ownership";
    }
    this.header = { v: 1, live_session_id: frame.live_session_id, connection_epoch: frame.connection_epoch };
    this.conversation = frame.conversation_id;
    this.reconnecting = false;
    this.generation = 0;
    this.response = "";
    return "ready";
  }
}
