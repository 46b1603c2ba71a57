import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { largeFrameService, type ThreadAnswer, type ThreadRequest } from "../crypto/largeFrameService";
import { connected } from "./testing/connected";
import { DEVICE_ID, FakeAgentKeys } from "./testing/fake_agent";
import { flush } from "./testing/fake_socket";
import { WireProtection } from "./wire";

// Pictures of megabytes come in sealed frames opened on a thread of their own.
// The thread here is the page's own opening work behind message passing,
// holding its answers while `held` is set.
const thread = {
  opened: 0,
  held: false,
  answers: [] as Array<() => void>,
  release(): void {
    thread.held = false;
    for (const answer of thread.answers.splice(0)) answer();
  },
};

class ThreadDouble {
  private readonly serve = largeFrameService();
  private readonly listeners: Array<(event: MessageEvent<ThreadAnswer>) => void> = [];

  postMessage(request: ThreadRequest): void {
    if (request.kind === "open") thread.opened += 1;
    void this.serve(request)?.then((answer) => {
      const deliver = () => {
        for (const listener of this.listeners) listener({ data: answer } as MessageEvent<ThreadAnswer>);
      };
      if (thread.held) thread.answers.push(deliver);
      else deliver();
    });
  }

  addEventListener(type: string, listener: (event: MessageEvent<ThreadAnswer>) => void): void {
    if (type === "message") this.listeners.push(listener);
  }

  terminate(): void {}
}

beforeAll(() => {
  vi.stubGlobal("Worker", ThreadDouble);
});

afterAll(() => {
  vi.unstubAllGlobals();
});

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  thread.opened = 0;
  thread.held = false;
});

afterEach(() => {
  vi.restoreAllMocks();
});

const picture = (n: number) => ({ t: "image", id: `p${n}`, mime: "image/png", data_b64: "A".repeat(300_000) });

describe("a run of pictures", () => {
  it("begins opening each picture as it arrives, a few ahead, and handles every frame in the order it came", async () => {
    const c = await connected();
    thread.held = true;
    for (let n = 0; n < 6; n += 1) c.ws.receive(c.agent.seal(picture(n)) as never);
    c.ws.receive(c.agent.seal({ t: "ack", id: "typed-1" }) as never);
    // The first picture being opened and the next begun behind it; the other four wait their turn.
    await vi.waitFor(() => expect(thread.opened).toBe(2), { timeout: 2_000 });
    await flush(20);
    expect(thread.opened).toBe(2);
    expect(c.events).toEqual([]);

    thread.release();
    await vi.waitFor(() => expect(c.events).toHaveLength(7), { timeout: 2_000 });
    expect(c.events.map((event) => ("frame" in event ? event.frame.id : event.type))).toEqual(["p0", "p1", "p2", "p3", "p4", "p5", "typed-1"]);
    expect(thread.opened).toBe(6);
  });
});

describe("a large frame begun as it arrived", () => {
  const context = { address: "ws://127.0.0.1:8790/ws", authenticated: true };

  it("is opened again under the keys in force when a key change came before its turn", async () => {
    const oldKey = new Uint8Array(32).fill(1);
    const newKey = new Uint8Array(32).fill(2);
    const wire = new WireProtection();
    wire.activate(oldKey, DEVICE_ID);
    // Sealed under the new keys, as the agent does once it has changed them; it arrived before the change was handled.
    const text = JSON.stringify(new FakeAgentKeys(newKey).seal(picture(1)));
    const begun = wire.beginBulk(text);
    expect(begun).not.toBeNull();
    wire.activate(newKey, DEVICE_ID);
    expect(await wire.decodeBulk(text, context, begun)).toEqual(picture(1));
  });

  it("is refused when it was sealed under neither key", async () => {
    const wire = new WireProtection();
    wire.activate(new Uint8Array(32).fill(1), DEVICE_ID);
    const text = JSON.stringify(new FakeAgentKeys(new Uint8Array(32).fill(3)).seal(picture(1)));
    const begun = wire.beginBulk(text);
    wire.activate(new Uint8Array(32).fill(2), DEVICE_ID);
    await expect(wire.decodeBulk(text, context, begun)).rejects.toThrow();
  });
});
