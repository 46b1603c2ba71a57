// The page's side of a socket read on the connection thread: a WebSocket to
// the code that uses it, whose events come from the thread. A frame of
// megabytes arrives as a `HeldFrame`, a name for its text on the thread, which
// the connection opens there and lets go once it has handled it.
import { ConnectionThread, connectionThread } from "../connectionThread";
import type { HeldFrameText, SocketEvent, SocketProgress, SocketRequest } from "./threadSocketProtocol";
import { wholeBuffer, type SealedEnvelope } from "./deps";
import type { WebSocketConstructor, WebSocketLike } from "./types";

const CONNECTING = 0;
const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

/**
 * A large frame's text, held until `release`: on the connection thread, or in
 * the core, whose bytes are read once from `address`.
 */
export class HeldFrame implements HeldFrameText {
  private released = false;

  constructor(
    readonly held: number,
    readonly length: number,
    private readonly letGo: () => void,
    readonly address?: string,
  ) {}

  release(): void {
    if (this.released) return;
    this.released = true;
    this.letGo();
  }
}

function isSocketEvent(answer: unknown): answer is SocketEvent {
  const kind = (answer as { kind?: unknown } | null)?.kind;
  return typeof kind === "string" && kind.startsWith("socket.");
}

/** The sockets of one connection thread, each told its own events. */
class ThreadSockets {
  private readonly live = new Map<number, ThreadSocket>();
  private next = 1;

  constructor(readonly thread: ConnectionThread) {
    thread.onAnswer((answer) => {
      if (isSocketEvent(answer)) this.live.get(answer.socket)?.hear(answer);
    });
    // Sockets the thread held are gone with it: each is closed as a dropped link is.
    thread.onStop(() => {
      const lost = [...this.live.values()];
      this.live.clear();
      for (const socket of lost) socket.lost();
    });
  }

  open(socket: ThreadSocket, url: string): number {
    const number = this.next++;
    this.live.set(number, socket);
    if (!this.thread.post({ kind: "socket.open", socket: number, url } satisfies SocketRequest)) {
      this.live.delete(number);
      throw new Error("The connection thread is not running");
    }
    return number;
  }

  forget(number: number): void {
    this.live.delete(number);
  }
}

class ThreadSocket implements WebSocketLike {
  readyState = CONNECTING;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: { code?: number; reason?: string }) => void) | null = null;
  private readonly number: number;
  // Characters handed to the thread, and its socket's progress with them as last told.
  private handed = 0;
  private progress: SocketProgress = { sent: 0, buffered: 0 };

  constructor(
    private readonly sockets: ThreadSockets,
    url: string,
  ) {
    this.number = sockets.open(this, url);
  }

  get bufferedAmount(): number {
    return this.handed - this.progress.sent + this.progress.buffered;
  }

  send(text: string): void {
    if (!this.writable()) return;
    this.handed += text.length;
    this.sockets.thread.postSoon({ kind: "socket.send", socket: this.number, text } satisfies SocketRequest);
  }

  /** The thread writes the envelope's text; its sealed bytes go over to it, the page has no more use for them. */
  sendSealed(envelope: SealedEnvelope): void {
    if (!this.writable()) return;
    this.handed += envelope.length;
    const { nonce, sealed } = envelope;
    const handedOver = wholeBuffer(sealed);
    this.sockets.thread.post(
      { kind: "socket.sendSealed", socket: this.number, nonce, sealed } satisfies SocketRequest,
      handedOver === null ? [] : [handedOver],
    );
  }

  private writable(): boolean {
    if (this.readyState === CONNECTING) throw new Error("InvalidStateError: the socket is still connecting");
    return this.readyState === OPEN;
  }

  close(code?: number, reason?: string): void {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    this.readyState = CLOSING;
    this.sockets.thread.post({ kind: "socket.close", socket: this.number, code, reason } satisfies SocketRequest);
  }

  hear(event: SocketEvent): void {
    switch (event.kind) {
      case "socket.open":
        if (this.readyState === CONNECTING) this.readyState = OPEN;
        return this.onopen?.({});
      case "socket.message":
        this.progress = event.progress;
        return this.onmessage?.({ data: event.text });
      case "socket.held": {
        this.progress = event.progress;
        const { held, length } = event.frame;
        const thread = this.sockets.thread;
        const frame = new HeldFrame(held, length, () => thread.post({ kind: "frame.release", held } satisfies SocketRequest));
        // Nobody listening: the text is let go at once.
        if (this.onmessage === null) return frame.release();
        return this.onmessage({ data: frame });
      }
      case "socket.progress":
        this.progress = event.progress;
        return;
      case "socket.error":
        return this.onerror?.({});
      case "socket.close":
        this.closed(event.code, event.reason);
    }
  }

  /** The thread is gone, and the socket with it. */
  lost(): void {
    this.onerror?.({});
    this.closed(1006, "");
  }

  private closed(code: number, reason: string): void {
    this.readyState = CLOSED;
    this.handed = 0;
    this.progress = { sent: 0, buffered: 0 };
    this.sockets.forget(this.number);
    this.onclose?.({ code, reason });
  }
}

// One numbering of sockets per thread, whichever connection opens them.
const socketsOf = new WeakMap<ConnectionThread, ThreadSockets>();

/**
 * A WebSocket constructor whose sockets are read on `thread`; null where the
 * page has no such thread, which then reads its sockets itself.
 */
export function threadWebSocket(thread: ConnectionThread = connectionThread): WebSocketConstructor | null {
  if (thread.running() === null) return null;
  let sockets = socketsOf.get(thread);
  if (sockets === undefined) {
    sockets = new ThreadSockets(thread);
    socketsOf.set(thread, sockets);
  }
  const on = sockets;
  return Object.assign(
    class {
      constructor(url: string) {
        return new ThreadSocket(on, url);
      }
    },
    { CONNECTING, OPEN, CLOSING, CLOSED },
  ) as unknown as WebSocketConstructor;
}
