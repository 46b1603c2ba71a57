// Writing frames on the connection's socket: every frame through `send`,
// upload chunks sealed off the page's thread, the live writer's output, and
// the order all of them keep on the wire.
import { encodeFrame, type SealedEnvelope } from "./deps";
import type { SocketCore } from "./socket_core";
import { discardSocket } from "./socket_probe";
import { codeError, type Frame, type WebSocketLike } from "./types";
import type { WireContext } from "./wire";

export const writingOperations = {
  /** What decides whether an outgoing frame is sealed: the server it goes to and whether the link is authenticated. */
  sendingContext(this: SocketCore): WireContext {
    return { address: this.activeServer, authenticated: this.authenticated };
  },

  protectPayload(this: SocketCore, frame: Frame): string {
    return this.wire.protect(frame, this.sendingContext());
  },

  /** Writes one frame on the authenticated socket. */
  send(this: SocketCore, frame: Frame): void {
    const ws = this.writableSocket(frame);
    if (ws === null) return;
    this.writeInOrder(ws, this.protectPayload(frame));
    if (frame.t === "msg") this.inFlightTurn = true;
  },

  /**
   * Writes a bulk frame (an upload chunk: `frame` with `data` as its base64
   * member `data_b64`) sealed off the page's thread; settles once it is on
   * the socket.
   */
  sendBulk(this: SocketCore, frame: Frame, data: Uint8Array): Promise<void> {
    try {
      const ws = this.writableSocket(frame);
      if (ws === null) return Promise.resolve();
      return this.queueWrite(ws, this.wire.protectBulk(frame, data, this.sendingContext()));
    } catch (error) {
      return Promise.reject(error);
    }
  },

  /** The socket to write `frame` on, or null when a live call's writer took it. */
  writableSocket(this: SocketCore, frame: Frame): WebSocketLike | null {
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
  },

  // Envelope counters must reach the agent rising: while a bulk frame is
  // being sealed, every later text waits behind it.
  writeInOrder(this: SocketCore, ws: WebSocketLike, text: string): void {
    if (this.bulkWrites === null) {
      ws.send(text);
      return;
    }
    // The socket went meanwhile: the frame goes with it, as a frame written to a closing socket would.
    this.queueWrite(ws, Promise.resolve(text)).catch(() => undefined);
  },

  queueWrite(this: SocketCore, ws: WebSocketLike, text: Promise<string | SealedEnvelope>): Promise<void> {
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
  },

  /** The live writer's output: every text it puts on the wire. */
  writeLiveText(this: SocketCore, text: string): void {
    const ws = this.socket;
    if (!ws || !this.authenticated || ws.readyState !== this.WS.OPEN) throw codeError("not_connected");
    const frame = JSON.parse(text) as Frame;
    if (this.live.dropsAudio(frame, ws.bufferedAmount)) return;
    this.live.checkBuffered(ws.bufferedAmount);
    // A socket that goes meanwhile takes the call with it; its close ends the call.
    this.queueWrite(ws, this.wire.protectQueued(this.live.numberAudio(frame), this.sendingContext())).catch(() => undefined);
  },

  // What was asked to be written before the socket was given up (a call's
  // stop, sealed by the engine a moment later) still reaches it: the socket
  // hears nothing more, and closes once those texts are written.
  discardAfterWrites(this: SocketCore, ws: WebSocketLike): void {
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
  },
};

export type WritingOperations = typeof writingOperations;
