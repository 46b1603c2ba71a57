// An in-process WebSocket for connection tests: the test opens it, feeds it
// frames, reads what the client wrote and closes it from the far side.
import type { AgentConnectionStore, PairedRecord, RouteUpdate, StoredConnection, WebSocketConstructor, WebSocketLike } from "../types";

export class FakeSocket implements WebSocketLike {
  readyState = 0;
  bufferedAmount = 0;
  /** Written bytes count as unsent until `drain`, as a web engine reports them right after a write. */
  holdsSentBytes = false;
  readonly sent: string[] = [];
  closedWith: { code?: number | undefined; reason?: string | undefined } | null = null;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: { code?: number; reason?: string }) => void) | null = null;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (this.readyState !== 1) throw new Error("socket not open");
    this.sent.push(data);
    if (this.holdsSentBytes) this.bufferedAmount += data.length;
  }

  /** The written bytes have left. */
  drain(): void {
    this.bufferedAmount = 0;
  }

  close(code?: number, reason?: string): void {
    if (this.readyState >= 2) return;
    this.closedWith = { code, reason };
    this.readyState = 2;
    // The close handshake completes later, as on a real socket.
    queueMicrotask(() => this.finishClose(code ?? 1005, reason ?? ""));
  }

  // ---- the far side --------------------------------------------------------

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(frame: object | string): void {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }

  fail(): void {
    this.onerror?.({});
  }

  serverClose(code = 1006, reason = ""): void {
    this.finishClose(code, reason);
  }

  private finishClose(code: number, reason: string): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }

  /** Every written frame parsed (sealed ones stay envelopes). */
  frames(): Record<string, unknown>[] {
    return this.sent.map((text) => JSON.parse(text) as Record<string, unknown>);
  }
}

export interface FakeWebSocketClass extends WebSocketConstructor {
  readonly instances: FakeSocket[];
  /** The newest socket whose address contains the text. */
  last(match?: string): FakeSocket;
}

export function createFakeWebSocket(): FakeWebSocketClass {
  const instances: FakeSocket[] = [];
  class Fake extends FakeSocket {
    static readonly CONNECTING = 0;
    static readonly OPEN = 1;
    static readonly CLOSING = 2;
    static readonly CLOSED = 3;
    static readonly instances = instances;
    static last(match = ""): FakeSocket {
      const found = [...instances].reverse().find((socket) => socket.url.includes(match));
      if (!found) throw new Error(`no socket for ${match}`);
      return found;
    }
    constructor(url: string) {
      super(url);
      instances.push(this);
    }
  }
  return Fake as unknown as FakeWebSocketClass;
}

/** An in-memory connection store that records what the connection asked of it. */
export class MemoryConnectionStore implements AgentConnectionStore {
  readonly calls: string[] = [];
  /** Set to delay every write until the test releases it. */
  writeGate: Promise<void> | null = null;

  constructor(public stored: StoredConnection | null = null) {}

  private async write(name: string): Promise<void> {
    this.calls.push(name);
    if (this.writeGate) await this.writeGate;
  }

  async load(): Promise<StoredConnection | null> {
    return this.stored ? { ...this.stored } : null;
  }

  async savePaired(record: PairedRecord): Promise<void> {
    await this.write("savePaired");
    this.stored = { ...record };
  }

  async updateKey(deviceKey: string): Promise<void> {
    await this.write("updateKey");
    if (this.stored) this.stored = { ...this.stored, deviceKey, e2e: true };
  }

  async stageKey(deviceKey: string): Promise<void> {
    await this.write("stageKey");
    if (this.stored) this.stored = { ...this.stored, nextDeviceKey: deviceKey };
  }

  async promoteKey(deviceKey: string): Promise<void> {
    await this.write("promoteKey");
    if (!this.stored) return;
    const next: StoredConnection = { ...this.stored, deviceKey, e2e: true };
    if (next.nextDeviceKey === deviceKey) delete next.nextDeviceKey;
    this.stored = next;
  }

  async dropStagedKey(deviceKey: string): Promise<void> {
    await this.write("dropStagedKey");
    if (this.stored?.nextDeviceKey !== deviceKey) return;
    const next: StoredConnection = { ...this.stored };
    delete next.nextDeviceKey;
    this.stored = next;
  }

  async updateRoutes(routes: RouteUpdate): Promise<void> {
    await this.write("updateRoutes");
    if (!this.stored) return;
    const next: StoredConnection = { ...this.stored };
    if (routes.server !== undefined) next.server = routes.server;
    if (routes.localServer) next.localServer = routes.localServer;
    else delete next.localServer;
    if (routes.relays.length > 0) next.relays = routes.relays;
    else delete next.relays;
    this.stored = next;
  }

  async clear(): Promise<void> {
    await this.write("clear");
    this.stored = null;
  }
}

/** Lets queued microtasks and promise chains run. */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i += 1) await Promise.resolve();
}
