import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { LargeFrameOpened } from "../crypto/largeFrame";
import { DEVICE_ID, DEVICE_KEY, FakeAgentKeys, welcomeFrame } from "./testing/fake_agent";
import { createFakeWebSocket, flush, MemoryConnectionStore } from "./testing/fake_socket";
import { InProcessThread } from "./testing/in_process_thread";
import type { SocketEvent } from "./types";
import { ZunSocket } from "./zun_socket";

// Where the engine gives workers, the connection's socket is read on the
// connection thread and a picture's frame is opened there: its text never
// comes to the page's thread. The engine's worker here is the thread's own
// service, in-process.
let thread: InProcessThread;

beforeAll(() => {
  vi.stubGlobal(
    "Worker",
    class extends InProcessThread {
      constructor() {
        super();
        thread = this;
      }
    },
  );
  vi.stubGlobal("WebSocket", createFakeWebSocket());
});

afterAll(() => {
  vi.unstubAllGlobals();
});

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const settle = async () => {
  for (let round = 0; round < 20; round += 1) {
    await flush(5);
    await new Promise((next) => setTimeout(next, 1));
  }
};

async function connectedOnThread() {
  const socket = new ZunSocket({
    store: new MemoryConnectionStore({ deviceId: DEVICE_ID, deviceKey: DEVICE_KEY, e2e: true, server: "ws://127.0.0.1:8790/ws" }),
  });
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  const connecting = socket.connect();
  await settle();
  const far = thread.WS.last();
  far.open();
  const agent = new FakeAgentKeys();
  await settle();
  far.receive(agent.seal(welcomeFrame()) as never);
  await connecting;
  events.length = 0;
  return { socket, far, agent, events };
}

const picture = { t: "image", id: "p1", mime: "image/png", data_b64: "A".repeat(300_000) };
const frameIds = (events: SocketEvent[]) => events.flatMap((event) => ("frame" in event && event.type !== "error" ? [event.frame.id] : []));

describe("a connection read on the connection thread", () => {
  it("takes a sealed picture opened there, in order with the frames around it, and lets its text go", async () => {
    const { far, agent, events } = await connectedOnThread();
    far.receive(agent.seal({ t: "msg", id: "before", role: "assistant", text: "до" }) as never);
    far.receive(agent.seal(picture) as never);
    far.receive(agent.seal({ t: "ack", id: "after" }) as never);
    await vi.waitFor(() => expect(frameIds(events)).toEqual(["before", "p1", "after"]), { timeout: 2_000 });
    expect(events.find((event) => "frame" in event && event.frame.id === "p1")).toMatchObject({ frame: picture });
    // The page heard of the picture by its number alone.
    expect(thread.told.filter((answer) => answer.kind === "socket.held")).toHaveLength(1);
    expect(thread.told.some((answer) => answer.kind === "socket.message" && String(answer.text).length > 100_000)).toBe(false);
    // Its base64 came back as bytes handed over, not as a text copied with the frame.
    const opened = thread.told.find((answer) => answer.kind === "opened")?.opened as LargeFrameOpened;
    expect(opened).toMatchObject({ kind: "opened", frame: { id: "p1" }, member: { name: "data_b64" } });
    expect(opened.kind === "opened" && opened.member?.bytes.length).toBe(300_000);
    expect(opened.kind === "opened" && "data_b64" in opened.frame).toBe(false);
    await settle();
    expect(thread.held.size).toBe(0);
  });

  it("refuses a large plain frame on a sealed link as it would a short one, having parsed it on the thread", async () => {
    const { far, events } = await connectedOnThread();
    far.receive(picture);
    await vi.waitFor(() => expect(far.closedWith).not.toBeNull(), { timeout: 2_000 });
    expect(events).toContainEqual({ type: "error", frame: { t: "error", code: "bad_frame", message: "Plaintext frame on E2E connection" } });
    expect(events.some((event) => "frame" in event && event.frame.t === "image")).toBe(false);
    expect(thread.held.size).toBe(0);
  });
});
