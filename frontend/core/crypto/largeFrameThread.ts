// Large frames are opened on the connection thread where the engine gives
// workers: a picture's envelope takes the page's thread most of a tenth of a
// second to open, and a run of them would queue the person's typing behind
// them. A frame that thread's socket brought is opened there without ever
// coming to the page's thread as text. Without a worker (a test's page), or
// once the thread has failed, texts the page holds are opened here as before.
// Every frame asked for ends: a thread that fails or stops answering fails the
// frames it holds, and is not asked again.
import { fetchedFrameText, type HeldFrameText } from "../connection/threadSocketProtocol";
import { connectionThread, type ConnectionThread } from "../connectionThread";
import { joinedFrame } from "./bulkMember";
import { bulkOpener, type BulkOpener } from "./bulkSeal";
import { openLargeText, parseLargeText, type LargeFrameOpened } from "./largeFrame";
import type { ThreadAnswer, ThreadRequest } from "./largeFrameService";

/** A large frame's text: the text itself, or the number the connection thread holds it under. */
export type LargeFrameText = string | HeldFrameText;

/** Opens large frames under one key; `release` when the key is no longer used. */
export interface LargeFrameOpener {
  open(text: LargeFrameText): Promise<LargeFrameOpened>;
  release(): void;
}

export type LargeFrameOpeners = (key: Uint8Array, aad: Uint8Array) => LargeFrameOpener;

/** What the page uses of a worker. */
export interface OpeningWorker {
  postMessage(request: ThreadRequest): void;
  addEventListener(type: "message" | "messageerror" | "error", listener: (event: MessageEvent<ThreadAnswer>) => void): void;
  terminate(): void;
}

/**
 * A thread that has answered nothing for this long while frames wait is taken
 * to be stuck: a frame opens there in well under a second even on a busy machine.
 */
export const THREAD_SILENCE_MS = 30_000;

/** Why a held frame cannot be opened: the thread that held its text is gone. */
export const HELD_FRAME_LOST = "The connection thread holding the frame stopped";

/** A frame's text on the page's thread: a text the thread held is gone with it; one the core keeps is read. */
async function textHere(text: LargeFrameText): Promise<string> {
  if (typeof text === "string") return text;
  const fetched = text.address === undefined ? undefined : await fetchedFrameText(text.address);
  if (fetched === undefined) throw new Error(HELD_FRAME_LOST);
  return fetched;
}

interface Waiting {
  resolve: (opened: LargeFrameOpened) => void;
  reject: (error: Error) => void;
}

function isOpenedAnswer(answer: unknown): answer is ThreadAnswer {
  return typeof answer === "object" && answer !== null && (answer as { kind?: unknown }).kind === "opened";
}

export class OpeningThread {
  private nextId = 1;
  private nextKeyId = 1;
  private readonly waiting = new Map<number, Waiting>();
  private silence: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly thread: ConnectionThread) {
    this.thread.onAnswer((answer) => {
      if (isOpenedAnswer(answer)) this.answered(answer);
    });
    this.thread.onStop((reason) => this.failWaiting(reason));
  }

  /** An opener under `key` and `aad`: its key goes to the thread with its first frame, once. */
  readonly openers: LargeFrameOpeners = (key, aad) => {
    let keyId: number | null = null;
    let here: BulkOpener | null = null;
    return {
      open: (text) => {
        if (this.thread.running() === null) {
          here ??= bulkOpener(key);
          const opener = here;
          return textHere(text).then((whole) => openLargeText(whole, opener, aad));
        }
        if (keyId === null) {
          keyId = this.nextKeyId++;
          this.thread.post({ kind: "key", keyId, key, aad } satisfies ThreadRequest);
        }
        return this.ask(keyId, text);
      },
      release: () => {
        if (keyId !== null && this.thread.running() !== null) this.thread.post({ kind: "forget", keyId } satisfies ThreadRequest);
        keyId = null;
      },
    };
  };

  /** A held frame's text parsed on the thread, as a frame that is not sealed. */
  parseHeld(frame: HeldFrameText): Promise<LargeFrameOpened> {
    if (this.thread.running() === null) return textHere(frame).then(parseLargeText);
    return this.ask(null, frame);
  }

  private ask(keyId: number | null, text: LargeFrameText): Promise<LargeFrameOpened> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.silence ??= this.watch();
      const request: ThreadRequest =
        typeof text === "string"
          ? { kind: "open", id, keyId, text }
          : { kind: "open", id, keyId, held: text.held, ...(text.address === undefined ? {} : { address: text.address }) };
      this.thread.post(request);
    });
  }

  private answered({ id, opened }: ThreadAnswer): void {
    const asked = this.waiting.get(id);
    if (asked === undefined) return;
    this.waiting.delete(id);
    clearTimeout(this.silence);
    this.silence = this.waiting.size > 0 ? this.watch() : undefined;
    asked.resolve(opened.kind === "opened" && opened.member !== undefined ? { kind: "opened", nonce: opened.nonce, frame: joinedFrame(opened) } : opened);
  }

  private watch(): ReturnType<typeof setTimeout> {
    return setTimeout(() => this.thread.stop("The connection thread stopped answering"), THREAD_SILENCE_MS);
  }

  /** Fails every frame the thread holds; later frames are opened on the page. */
  private failWaiting(reason: string): void {
    clearTimeout(this.silence);
    this.silence = undefined;
    const failed = [...this.waiting.values()];
    this.waiting.clear();
    for (const asked of failed) asked.reject(new Error(reason));
  }
}

const pageOpenings = new OpeningThread(connectionThread);

/** The page's openers: one thread for every connection's large frames. */
export const largeFrameOpeners: LargeFrameOpeners = pageOpenings.openers;

/** A held frame's text parsed on the page's connection thread. */
export const parseHeldFrame = (frame: HeldFrameText): Promise<LargeFrameOpened> => pageOpenings.parseHeld(frame);
