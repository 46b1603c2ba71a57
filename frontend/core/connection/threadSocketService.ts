// The connection thread's side of the page's sockets: each is a WebSocket of
// this thread, whose events go to the page; a text of megabytes stays here,
// held until the page lets it go or its socket closes, and is opened here
// when the page asks (see the large-frame service).
import { HELD_FRAME_CHARS, type SocketEvent, type SocketRequest } from "./threadSocketProtocol";
import type { WebSocketLike } from "./types";

/** Texts of large frames kept for the page, by number, with the socket each came on. */
export class HeldTexts {
  private readonly texts = new Map<number, { socket: number; text: string }>();
  private next = 1;

  keep(socket: number, text: string): number {
    const held = this.next++;
    this.texts.set(held, { socket, text });
    return held;
  }

  text(held: number): string | undefined {
    return this.texts.get(held)?.text;
  }

  release(held: number): void {
    this.texts.delete(held);
  }

  /** How many texts are held. */
  get size(): number {
    return this.texts.size;
  }

  /** Every text its socket brought goes with the socket. */
  releaseSocket(socket: number): void {
    for (const [held, kept] of this.texts) if (kept.socket === socket) this.texts.delete(held);
  }
}

/** What the thread needs of a WebSocket. */
export type ThreadWebSocket = Omit<WebSocketLike, "readyState">;

/** How often a socket with bytes still to write tells the page what is left. */
const BUFFERED_POLL_MS = 50;

export function socketService(
  held: HeldTexts,
  tell: (event: SocketEvent) => void,
  open: (url: string) => ThreadWebSocket = (url) => new WebSocket(url) as unknown as ThreadWebSocket,
): (request: SocketRequest) => void {
  const sockets = new Map<number, { ws: ThreadWebSocket; polling: boolean }>();

  const reportBuffered = (socket: number, sent: number) => {
    const entry = sockets.get(socket);
    // What was sent after the close is gone with the socket.
    if (entry === undefined) return tell({ kind: "socket.buffered", socket, amount: 0, sent });
    const amount = entry.ws.bufferedAmount;
    tell({ kind: "socket.buffered", socket, amount, sent });
    if (amount > 0 && !entry.polling) {
      entry.polling = true;
      setTimeout(() => {
        entry.polling = false;
        reportBuffered(socket, 0);
      }, BUFFERED_POLL_MS);
    }
  };

  const opened = (socket: number, url: string) => {
    let ws: ThreadWebSocket;
    try {
      ws = open(url);
    } catch {
      tell({ kind: "socket.error", socket });
      tell({ kind: "socket.close", socket, code: 1006, reason: "" });
      return;
    }
    sockets.set(socket, { ws, polling: false });
    ws.onopen = () => tell({ kind: "socket.open", socket });
    ws.onmessage = ({ data }) => {
      const buffered = ws.bufferedAmount;
      if (typeof data === "string" && data.length >= HELD_FRAME_CHARS) {
        tell({ kind: "socket.held", socket, frame: { held: held.keep(socket, data), length: data.length }, buffered });
      } else {
        tell({ kind: "socket.message", socket, text: typeof data === "string" ? data : String(data), buffered });
      }
    };
    ws.onerror = () => tell({ kind: "socket.error", socket });
    ws.onclose = (event) => {
      sockets.delete(socket);
      held.releaseSocket(socket);
      tell({ kind: "socket.close", socket, code: event?.code ?? 1006, reason: event?.reason ?? "" });
    };
  };

  return (request) => {
    switch (request.kind) {
      case "socket.open":
        return opened(request.socket, request.url);
      case "socket.send": {
        const entry = sockets.get(request.socket);
        try {
          entry?.ws.send(request.text);
        } catch {
          // The page hears of a socket that failed by its close.
        }
        return reportBuffered(request.socket, request.text.length);
      }
      case "socket.close":
        try {
          sockets.get(request.socket)?.ws.close(request.code, request.reason);
        } catch {
          sockets.get(request.socket)?.ws.close();
        }
        return;
      case "frame.release":
        return held.release(request.held);
    }
  };
}
