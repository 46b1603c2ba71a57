// The page's side of a link the core holds: a WebSocket to the connection,
// whose frames the core reads and writes. The core refuses a frame over its
// maximum before holding it (close 1009), keeps a large frame for the page to
// fetch, and counts what the page wrote until it has really left, so
// `bufferedAmount` is the bytes not yet sent, with no answer of the agent's
// needed to learn it.
import { platformPorts, type LinkEvent, type LinkPort } from "../platformPorts";
import { HeldFrame } from "./threadSocket";
import type { SealedEnvelope } from "./deps";
import type { WebSocketConstructor, WebSocketLike } from "./types";

const CONNECTING = 0;
const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

/** The links of one port, each told its own events. */
class NativeLinks {
  private readonly live = new Map<number, NativeSocket>();
  private next = 1;
  private readonly listening: Promise<unknown>;

  constructor(readonly port: LinkPort) {
    this.listening = port.onEvent((event) => this.live.get(event.link)?.hear(event));
  }

  open(socket: NativeSocket, url: string): number {
    const link = this.next++;
    this.live.set(link, socket);
    // Opened once the page listens, so no word of it is missed.
    void this.listening.then(() => this.port.open(link, url)).catch(() => socket.lost());
    return link;
  }

  forget(link: number): void {
    this.live.delete(link);
  }
}

class NativeSocket implements WebSocketLike {
  readyState = CONNECTING;
  readonly countsUnsent = true;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: { code?: number; reason?: string }) => void) | null = null;
  private readonly link: number;
  private seq = 0;
  // Frames written and not yet known to have reached the core: their numbers and lengths.
  private readonly written: Array<{ seq: number; length: number }> = [];
  private writtenLength = 0;
  private unsent = 0;

  constructor(
    private readonly links: NativeLinks,
    url: string,
  ) {
    this.link = links.open(this, url);
  }

  get bufferedAmount(): number {
    return this.writtenLength + this.unsent;
  }

  send(text: string): void {
    if (!this.writable()) return;
    const seq = this.wrote(text.length);
    this.links.port.send(this.link, seq, text).catch(() => this.failed());
  }

  /** The core writes the envelope's text from its bytes, which the page then lets go. */
  sendSealed(envelope: SealedEnvelope): void {
    if (!this.writable()) return;
    const seq = this.wrote(envelope.length);
    const sent = this.links.port.sendSealed(this.link, seq, envelope.nonce, envelope.sealed);
    // The request took its own copy of the body.
    envelope.release();
    sent.catch(() => this.failed());
  }

  close(code?: number, reason?: string): void {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    this.readyState = CLOSING;
    this.links.port.close(this.link, code, reason).catch(() => this.lost());
  }

  hear(event: LinkEvent): void {
    switch (event.kind) {
      case "open":
        if (this.readyState === CONNECTING) this.readyState = OPEN;
        return this.onopen?.({});
      case "message":
        this.progress(event.taken, event.buffered);
        return this.onmessage?.({ data: event.text });
      case "fetch": {
        this.progress(event.taken, event.buffered);
        const { port } = this.links;
        const frame = new HeldFrame(event.frame, event.length, () => void port.release(event.frame).catch(() => {}), port.frameAddress(event.frame));
        // Nobody listening: the frame is let go at once.
        if (this.onmessage === null) return frame.release();
        return this.onmessage({ data: frame });
      }
      case "progress":
        return this.progress(event.taken, event.buffered);
      case "error":
        return this.onerror?.({});
      case "close":
        return this.closed(event.code, event.reason);
    }
  }

  /** The core could not be asked: the link is as good as dropped. */
  lost(): void {
    if (this.readyState === CLOSED) return;
    this.onerror?.({});
    this.closed(1006, "");
  }

  private failed(): void {
    if (this.readyState !== OPEN) return;
    this.links.port.close(this.link).catch(() => {});
    this.lost();
  }

  private wrote(length: number): number {
    this.seq += 1;
    this.written.push({ seq: this.seq, length });
    this.writtenLength += length;
    return this.seq;
  }

  private progress(taken: number, buffered: number): void {
    while (this.written.length > 0 && this.written[0]!.seq <= taken) this.writtenLength -= this.written.shift()!.length;
    this.unsent = buffered;
  }

  private writable(): boolean {
    if (this.readyState === CONNECTING) throw new Error("InvalidStateError: the socket is still connecting");
    return this.readyState === OPEN;
  }

  private closed(code: number, reason: string): void {
    this.readyState = CLOSED;
    this.written.length = 0;
    this.writtenLength = 0;
    this.unsent = 0;
    this.links.forget(this.link);
    this.onclose?.({ code, reason });
  }
}

const linksOf = new WeakMap<LinkPort, NativeLinks>();

/** A WebSocket constructor whose links the core holds; null where it holds none. */
export function nativeWebSocket(port: LinkPort | undefined = platformPorts.links): WebSocketConstructor | null {
  if (port === undefined) return null;
  let links = linksOf.get(port);
  if (links === undefined) {
    links = new NativeLinks(port);
    linksOf.set(port, links);
  }
  const on = links;
  return Object.assign(
    class {
      constructor(url: string) {
        return new NativeSocket(on, url);
      }
    },
    { CONNECTING, OPEN, CLOSING, CLOSED },
  ) as unknown as WebSocketConstructor;
}
