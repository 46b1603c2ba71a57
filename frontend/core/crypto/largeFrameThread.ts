// Large frames are opened on a thread of their own where the engine gives
// workers: a picture's envelope takes the page's thread most of a tenth of a
// second to open, and a run of them would queue the person's typing behind
// them. Without a worker (a test's page), or once the thread has failed, they
// are opened here as before. Every frame asked for ends: a thread that fails or
// stops answering fails the frames it holds, and is not asked again.
import { bulkOpener, type BulkOpener } from "./bulkSeal";
import { openLargeText, type LargeFrameOpened } from "./largeFrame";
import type { ThreadAnswer, ThreadRequest } from "./largeFrameService";

/** Opens large frames under one key; `release` when the key is no longer used. */
export interface LargeFrameOpener {
  open(text: string): Promise<LargeFrameOpened>;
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

interface Waiting {
  resolve: (opened: LargeFrameOpened) => void;
  reject: (error: Error) => void;
}

export class OpeningThread {
  private worker: OpeningWorker | null | undefined;
  private nextId = 1;
  private nextKeyId = 1;
  private readonly waiting = new Map<number, Waiting>();
  private silence: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly spawn: () => OpeningWorker | null) {}

  /** An opener under `key` and `aad`: its key goes to the thread with its first frame, once. */
  readonly openers: LargeFrameOpeners = (key, aad) => {
    let keyId: number | null = null;
    let here: BulkOpener | null = null;
    return {
      open: (text) => {
        const worker = this.thread();
        if (worker === null) {
          here ??= bulkOpener(key);
          return openLargeText(text, here, aad);
        }
        if (keyId === null) {
          keyId = this.nextKeyId++;
          worker.postMessage({ kind: "key", keyId, key, aad });
        }
        return this.ask(worker, keyId, text);
      },
      release: () => {
        if (keyId !== null) this.worker?.postMessage({ kind: "forget", keyId });
        keyId = null;
      },
    };
  };

  private thread(): OpeningWorker | null {
    if (this.worker !== undefined) return this.worker;
    const worker = this.spawn();
    this.worker = worker;
    worker?.addEventListener("message", (event) => this.answered(event.data));
    worker?.addEventListener("messageerror", () => this.stop("The thread opening large frames sent an unreadable answer"));
    worker?.addEventListener("error", () => this.stop("The thread opening large frames failed"));
    return worker;
  }

  private ask(worker: OpeningWorker, keyId: number, text: string): Promise<LargeFrameOpened> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.silence ??= this.watch();
      worker.postMessage({ kind: "open", id, keyId, text });
    });
  }

  private answered({ id, opened }: ThreadAnswer): void {
    const asked = this.waiting.get(id);
    if (asked === undefined) return;
    this.waiting.delete(id);
    clearTimeout(this.silence);
    this.silence = this.waiting.size > 0 ? this.watch() : undefined;
    asked.resolve(opened);
  }

  private watch(): ReturnType<typeof setTimeout> {
    return setTimeout(() => this.stop("The thread opening large frames stopped answering"), THREAD_SILENCE_MS);
  }

  /** Fails every frame the thread holds; later frames are opened on the page. */
  private stop(reason: string): void {
    this.worker?.terminate();
    this.worker = null;
    clearTimeout(this.silence);
    this.silence = undefined;
    const failed = [...this.waiting.values()];
    this.waiting.clear();
    for (const asked of failed) asked.reject(new Error(reason));
  }
}

function engineWorker(): OpeningWorker | null {
  if (typeof Worker !== "function") return null;
  try {
    return new Worker(new URL("./largeFrame.worker.ts", import.meta.url), { type: "module" }) as OpeningWorker;
  } catch {
    return null;
  }
}

/** The page's openers: one thread for every connection's large frames. */
export const largeFrameOpeners: LargeFrameOpeners = new OpeningThread(engineWorker).openers;
