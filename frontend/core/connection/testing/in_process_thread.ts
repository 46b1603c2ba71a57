// The connection thread for tests: the thread's own service behind message
// passing, its sockets in-process ones the test drives from the far side.
import { ConnectionThread, type ThreadWorker } from "../../connectionThread";
import { connectionThreadService } from "../connectionThreadService";
import { createFakeWebSocket, type FakeWebSocketClass } from "./fake_socket";

export class InProcessThread implements ThreadWorker {
  readonly WS: FakeWebSocketClass = createFakeWebSocket();
  /** Every answer the thread gave, in order. */
  readonly told: Array<{ kind: string } & Record<string, unknown>> = [];
  terminated = false;
  private readonly listeners = new Map<string, Array<(event: MessageEvent) => void>>();
  private readonly service = connectionThreadService(
    (answer, transfer = []) => {
      if (this.terminated) return;
      // What the page receives: a copy, but for what is handed over, which the thread no longer has.
      const received = structuredClone(answer, { transfer });
      this.told.push(received as { kind: string });
      // Messages between threads arrive in a later task.
      setTimeout(() => this.emit("message", received));
    },
    (url) => new this.WS(url),
  );

  get held() {
    return this.service.held;
  }

  postMessage(message: unknown, transfer: Transferable[] = []): void {
    if (this.terminated) return;
    // A copy, as structured cloning gives the thread, but for what is handed over, which the page no longer has.
    const copy = structuredClone(message, { transfer }) as Parameters<typeof this.service.serve>[0];
    setTimeout(() => this.service.serve(copy));
  }

  addEventListener(type: string, listener: (event: MessageEvent) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  terminate(): void {
    this.terminated = true;
  }

  fail(): void {
    this.emit("error", undefined);
  }

  private emit(type: string, data: unknown): void {
    for (const listener of this.listeners.get(type) ?? []) listener({ data } as MessageEvent);
  }
}

/** A connection thread running `worker`. */
export function inProcessThread(): { worker: InProcessThread; thread: ConnectionThread } {
  const worker = new InProcessThread();
  return { worker, thread: new ConnectionThread(() => worker) };
}
