// The page's one connection thread, where the engine gives workers: it reads
// the agents' sockets and opens their large frames. Each side of the page
// that uses it (the sockets, the openings) hears the answers meant for it and
// learns when the thread stops, failing or ended, after which it is not
// started again: each side then does its work on the page as before.

/** What the page uses of a worker. */
export interface ThreadWorker {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: "message" | "messageerror" | "error", listener: (event: MessageEvent) => void): void;
  terminate(): void;
}

export class ConnectionThread {
  private worker: ThreadWorker | null | undefined;
  private readonly answerListeners: Array<(answer: unknown) => void> = [];
  private readonly stopListeners: Array<(reason: string) => void> = [];
  private pending: unknown[] = [];

  constructor(private readonly spawn: () => ThreadWorker | null) {}

  /** The running thread, started on first use; null where there is none, or once it has stopped. */
  running(): ThreadWorker | null {
    if (this.worker !== undefined) return this.worker;
    const worker = this.spawn();
    this.worker = worker;
    worker?.addEventListener("message", (event: MessageEvent<unknown>) => {
      for (const listener of this.answerListeners) listener(event.data);
    });
    worker?.addEventListener("messageerror", () => this.stop("The connection thread sent an unreadable answer"));
    worker?.addEventListener("error", () => this.stop("The connection thread failed"));
    return worker;
  }

  /** Posts at once, after whatever `postSoon` holds. */
  post(message: unknown, transfer: Transferable[] = []): boolean {
    const worker = this.running();
    if (worker === null) return false;
    this.flush();
    worker.postMessage(message, transfer);
    return true;
  }

  /**
   * Posts at the end of the task, with whatever else is posted so within it,
   * as one message: the two microphone frames the core hands over together
   * wake the thread once, not twice.
   */
  postSoon(message: unknown): boolean {
    if (this.running() === null) return false;
    this.pending.push(message);
    if (this.pending.length === 1) queueMicrotask(() => this.flush());
    return true;
  }

  onAnswer(listener: (answer: unknown) => void): void {
    this.answerListeners.push(listener);
  }

  onStop(listener: (reason: string) => void): void {
    this.stopListeners.push(listener);
  }

  /** Ends the thread for good; what it held is gone, and every side hears why. */
  stop(reason: string): void {
    if (this.worker === null) return;
    this.pending = [];
    this.worker?.terminate();
    this.worker = null;
    for (const listener of this.stopListeners) listener(reason);
  }

  private flush(): void {
    const requests = this.pending;
    if (requests.length === 0 || !this.worker) return;
    this.pending = [];
    this.worker.postMessage(requests.length === 1 ? requests[0] : ({ kind: "batch", requests } satisfies ThreadBatch));
  }
}

/** Requests posted together, served in order. */
export interface ThreadBatch {
  kind: "batch";
  requests: unknown[];
}

/** The requests one message to the thread carries, in order. */
export function threadRequests<T>(message: T | ThreadBatch): T[] {
  return (message as { kind?: unknown } | null)?.kind === "batch" ? ((message as ThreadBatch).requests as T[]) : [message as T];
}

function engineWorker(): ThreadWorker | null {
  if (typeof Worker !== "function") return null;
  try {
    return new Worker(new URL("./crypto/largeFrame.worker.ts", import.meta.url), { type: "module" }) as ThreadWorker;
  } catch {
    return null;
  }
}

/** The page's connection thread. */
export const connectionThread = new ConnectionThread(engineWorker);
