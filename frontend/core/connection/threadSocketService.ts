// The connection thread's side of the page's sockets: each is a WebSocket of
// this thread, whose events go to the page; a text of megabytes stays here,
// held until the page lets it go or its socket closes, and is opened here
// when the page asks (see the large-frame service).
import { HELD_FRAME_CHARS, type SocketEvent, type SocketProgress, type SocketRequest } from "./threadSocketProtocol";
import { envelopeText } from "../crypto/bulkFrame";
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

/**
 * How long what the page wrote may go unreported when no frame of the
 * agent's carries the count, and how often a socket with bytes still to write
 * says what is left.
 */
const PROGRESS_REPORT_MS = 50;
/**
 * Text shorter than this in all, written since the last report, is told at
 * leisure: nothing the page paces on waits for a count that small (a call
 * drops its audio only past twice as much, an upload waits on
 * megabytes), and a call the agent does not answer aloud would otherwise cost
 * the page a report for every two microphone frames.
 */
const QUICK_REPORT_CHARS = 8 * 1024;
const LEISURELY_REPORT_MS = 500;

interface ThreadSocketEntry {
  ws: ThreadWebSocket;
  sent: number;
  /** `sent` as the page was last told it. */
  told: number;
  report: ReturnType<typeof setTimeout> | null;
  reportSoon: boolean;
}

export function socketService(
  held: HeldTexts,
  tell: (event: SocketEvent) => void,
  open: (url: string) => ThreadWebSocket = (url) => new WebSocket(url) as unknown as ThreadWebSocket,
): (request: SocketRequest) => void {
  const sockets = new Map<number, ThreadSocketEntry>();

  // What the page has been told settles its count unless bytes are still waiting.
  const told = (entry: ThreadSocketEntry): SocketProgress => {
    const progress = { sent: entry.sent, buffered: entry.ws.bufferedAmount };
    entry.told = entry.sent;
    if (progress.buffered === 0 && entry.report !== null) {
      clearTimeout(entry.report);
      entry.report = null;
    }
    return progress;
  };

  const reportLater = (socket: number, entry: ThreadSocketEntry, soon = entry.sent - entry.told >= QUICK_REPORT_CHARS) => {
    if (entry.report !== null) {
      if (entry.reportSoon || !soon) return;
      clearTimeout(entry.report);
    }
    entry.reportSoon = soon;
    entry.report = setTimeout(
      () => {
        entry.report = null;
        if (sockets.get(socket) !== entry) return;
        const progress = told(entry);
        tell({ kind: "socket.progress", socket, progress });
        if (progress.buffered > 0) reportLater(socket, entry, true);
      },
      soon ? PROGRESS_REPORT_MS : LEISURELY_REPORT_MS,
    );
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
    const entry: ThreadSocketEntry = { ws, sent: 0, told: 0, report: null, reportSoon: false };
    sockets.set(socket, entry);
    ws.onopen = () => tell({ kind: "socket.open", socket });
    ws.onmessage = ({ data }) => {
      const progress = told(entry);
      if (typeof data === "string" && data.length >= HELD_FRAME_CHARS) {
        tell({ kind: "socket.held", socket, frame: { held: held.keep(socket, data), length: data.length }, progress });
      } else {
        tell({ kind: "socket.message", socket, text: typeof data === "string" ? data : String(data), progress });
      }
    };
    ws.onerror = () => tell({ kind: "socket.error", socket });
    ws.onclose = (event) => {
      if (entry.report !== null) clearTimeout(entry.report);
      sockets.delete(socket);
      held.releaseSocket(socket);
      tell({ kind: "socket.close", socket, code: event?.code ?? 1006, reason: event?.reason ?? "" });
    };
  };

  const write = (socket: number, text: () => string) => {
    // What was written after the close is gone with the socket, and the page's count with it.
    const entry = sockets.get(socket);
    if (entry === undefined) return;
    const written = text();
    try {
      entry.ws.send(written);
    } catch {
      // The page hears of a socket that failed by its close.
    }
    entry.sent += written.length;
    reportLater(socket, entry);
  };

  return (request) => {
    switch (request.kind) {
      case "socket.open":
        return opened(request.socket, request.url);
      case "socket.send":
        return write(request.socket, () => request.text);
      case "socket.sendSealed":
        return write(request.socket, () => envelopeText(request.nonce, request.sealed));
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
