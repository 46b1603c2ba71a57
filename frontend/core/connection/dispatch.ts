// Incoming frames of the connection's socket: taken one after another,
// opened, checked and passed on as events; the agent's error frames, a frame
// that fails, and the socket's own errors and close.
import type { Attempt } from "./attempt";
import { featuresOf } from "./attempt";
import { RefusedFrameError, encodeFrame, isRelayUrl, isToolProgressMessage, receiveCacheTimer, updateCacheTyping, type LargeFrameText } from "./deps";
import { errorCodeOf, errorEventFrame } from "./error_frames";
import { logInfo, logWarn } from "./log";
import type { SocketCore } from "./socket_core";
import { HeldFrame } from "./threadSocket";
import {
  BAD_FRAME_CLOSE_CODE,
  PASSED_FRAME_TYPES,
  RELAY_ROOM_TAKEN_CLOSE_CODE,
  FRAME_TOO_LARGE_CLOSE_CODE,
  FRAME_TOO_LARGE_CODE,
  LINK_STALLED_CLOSE_CODE,
  errorText,
  type Frame,
  type WebSocketLike,
} from "./types";
import { BULK_FRAME_CHARS, type BegunBulk, type WireContext } from "./wire";
import { nextTask } from "../nextTask";
import { afterTyping, largeFrameArrived, largeFrameHandled } from "../quietTask";

const PASSED_TYPES: ReadonlySet<string> = new Set(PASSED_FRAME_TYPES);

export const dispatchOperations = {
  onSocketMessage(this: SocketCore, attempt: Attempt, data: unknown): void {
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
        if (ws !== this.socket) return;
        // A download the failed frame answered ends with it, for a reason a reconnect will not mend.
        if (error instanceof RefusedFrameError && error.req !== null && error.frameType.startsWith("file_")) {
          await this.fileTransfers?.malformed(error.req);
        }
        if (ws === this.socket) this.handleProtocolFailure(error);
      } finally {
        held?.release();
        if (large) largeFrameHandled();
        this.handledRevision += 1;
      }
    });
  },

  /** A large frame's opening, begun as it arrives; one that cannot begin is opened when its turn comes. */
  beginWireBulk(this: SocketCore, text: LargeFrameText): BegunBulk | null {
    try {
      return this.wire.beginBulk(text);
    } catch {
      return null;
    }
  },

  decodeWire(this: SocketCore, text: string): Frame {
    return this.wire.decode(text, this.wireContext());
  },

  wireContext(this: SocketCore): WireContext {
    const attempt = this.attempt;
    return {
      address: this.activeServer,
      authenticated: this.authenticated,
      keysPending: attempt !== null && attempt.pairing !== null && !attempt.pairedHandled,
    };
  },

  async handleFrame(this: SocketCore, frame: Frame, attempt: Attempt, arrival: number): Promise<void> {
    this.trackTurn(frame);
    await this.handleReceivedFrame(frame, attempt, arrival);
    this.releaseIdleGrace();
  },

  trackTurn(this: SocketCore, frame: Frame): void {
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
  },

  async handleReceivedFrame(this: SocketCore, frame: Frame, attempt: Attempt, arrival: number): Promise<void> {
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
  },

  /** Answers an agent's or relay's ping; before the welcome it goes plain. */
  answerPing(this: SocketCore, ws: WebSocketLike): void {
    if (this.authenticated) {
      this.send({ t: "pong" });
      return;
    }
    if (ws.readyState === this.WS.OPEN) ws.send(encodeFrame({ t: "pong" }));
  },

  /** The socket's frames travel sealed both ways. */
  linkSealed(this: SocketCore): boolean {
    return this.wire.decryptor !== null && !this.wire.plainInForce(this.sendingContext());
  },

  async handleErrorFrame(this: SocketCore, frame: Frame, attempt: Attempt): Promise<void> {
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
  },

  handleProtocolFailure(this: SocketCore, error: unknown): void {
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
  },

  onSocketError(this: SocketCore, ws: WebSocketLike): void {
    if (ws !== this.socket) return;
    logWarn("WS onerror");
    if (this.authenticated) this.loseTransport(ws);
  },

  onSocketClose(this: SocketCore, ws: WebSocketLike, code: number, reason: string): void {
    if (ws !== this.socket) return;
    this.endGrace();
    this.live.reset();
    logInfo(
      "WS onclose",
      JSON.stringify({ code, reason, wasAuthenticated: this.authenticated, state: this.state }),
    );
    this.keepalive.stop();
    void this.fileTransfers?.disconnect();
    // A frame refused for its size is said; the link comes back as after any loss.
    if (code === FRAME_TOO_LARGE_CLOSE_CODE && this.authenticated) {
      this.emit({ type: "error", frame: { t: "error", code: FRAME_TOO_LARGE_CODE, message: "Frame over the link's maximum refused" } });
    }
    const epoch = this.connectEpoch;
    this.frameChain = this.frameChain.then(() => {
      if (epoch !== this.connectEpoch || ws !== this.socket) return;
      this.socket = null;
      this.attempt = null;
      const wasAuthenticated = this.authenticated;
      this.authenticated = false;
      this.wire.clear();
      // An upload whose bytes stopped moving ends: sent again it would stop the same way, and hold what follows.
      this.uploads.failAll(code === LINK_STALLED_CLOSE_CODE ? "upload_stalled" : "upload_disconnected");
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
  },
};

export type DispatchOperations = typeof dispatchOperations;
