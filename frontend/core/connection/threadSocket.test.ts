import { describe, expect, it } from "vitest";
import { envelopeText, SealedEnvelope } from "../crypto/bulkFrame";
import { OpeningThread } from "../crypto/largeFrameThread";
import { flush } from "./testing/fake_socket";
import { inProcessThread } from "./testing/in_process_thread";
import { HeldFrame, threadWebSocket } from "./threadSocket";
import { HELD_FRAME_CHARS } from "./threadSocketProtocol";
import type { WebSocketLike } from "./types";

// Every message to or from the thread arrives in a task of its own. Waiting a
// few milliseconds is not waiting for them: on a busy machine a late task lets
// that time run out before the next message's task. Each turn here lets one
// more task run first, so an exchange of up to TURNS messages has ended.
const TURNS = 8;
async function settle(): Promise<void> {
  for (let turn = 0; turn < TURNS; turn += 1) {
    await flush(10);
    await new Promise((next) => setTimeout(next, 0));
  }
}

/** A socket read on an in-process connection thread, with what its page side heard. */
async function threadSocket() {
  const { worker, thread } = inProcessThread();
  const WS = threadWebSocket(thread)!;
  const ws: WebSocketLike = new WS("ws://agent.test/ws");
  const heard: unknown[] = [];
  ws.onopen = () => heard.push("open");
  ws.onmessage = ({ data }) => heard.push(data);
  ws.onerror = () => heard.push("error");
  ws.onclose = (event) => heard.push({ closed: event.code });
  await settle();
  const far = worker.WS.last();
  return { worker, thread, WS, ws, heard, far };
}

describe("a socket read on the connection thread", () => {
  it("is a WebSocket to the page: opens, carries texts both ways and closes", async () => {
    const { ws, heard, far, WS } = await threadSocket();
    expect(far.url).toBe("ws://agent.test/ws");
    expect(ws.readyState).toBe(WS.CONNECTING);
    expect(() => ws.send("early")).toThrow();
    far.open();
    await settle();
    expect(ws.readyState).toBe(WS.OPEN);
    ws.send('{"t":"ping"}');
    far.receive({ t: "pong" });
    await settle();
    expect(far.sent).toEqual(['{"t":"ping"}']);
    ws.close(1000, "done");
    await settle();
    expect(far.closedWith).toEqual({ code: 1000, reason: "done" });
    expect(heard).toEqual(["open", '{"t":"pong"}', { closed: 1000 }]);
    expect(ws.readyState).toBe(WS.CLOSED);
  });

  it("counts what it has yet to write: what went to the thread, then what the thread's socket holds", async () => {
    const { ws, far } = await threadSocket();
    far.open();
    far.holdsSentBytes = true;
    await settle();
    ws.send("x".repeat(10_000));
    expect(ws.bufferedAmount).toBe(10_000);
    await settle();
    expect(ws.bufferedAmount).toBe(10_000);
    far.drain();
    // The thread looks again while its socket holds anything.
    await new Promise((next) => setTimeout(next, 130));
    expect(ws.bufferedAmount).toBe(0);
  });

  it("writes a sealed envelope's text on the thread, in order with the texts around it, and counts it as the page would", async () => {
    const { ws, far } = await threadSocket();
    far.open();
    far.holdsSentBytes = true;
    await settle();
    const nonce = Uint8Array.from({ length: 12 }, (_, i) => i);
    const sealed = Uint8Array.from({ length: 300_001 }, (_, i) => (i * 31) & 0xff);
    const expected = envelopeText(nonce, sealed);
    const envelope = new SealedEnvelope(nonce, sealed);
    ws.send('{"t":"before"}');
    ws.sendSealed!(envelope);
    ws.send('{"t":"after"}');
    expect(ws.bufferedAmount).toBe('{"t":"before"}'.length + expected.length + '{"t":"after"}'.length);
    // The page's copy of the sealed bytes went over to the thread.
    expect(sealed.byteLength).toBe(0);
    await settle();
    expect(far.sent).toEqual(['{"t":"before"}', expected, '{"t":"after"}']);
  });

  it("tells what it wrote with the agent's frames: a call's frames both ways make no report of their own", async () => {
    const { ws, far, worker } = await threadSocket();
    far.open();
    await settle();
    for (let frame = 0; frame < 20; frame += 1) {
      ws.send(`{"t":"live.audio","n":${frame}}`);
      await settle();
      far.receive({ t: "live.audio", n: frame });
      await settle();
      expect(ws.bufferedAmount).toBe(0);
    }
    expect(far.sent).toHaveLength(20);
    expect(worker.told.map((answer) => answer.kind).filter((kind) => kind !== "socket.message")).toEqual(["socket.open"]);
    // Written with no answer to carry the count, it is told on its own: a
    // few characters at leisure, kilobytes at once.
    ws.send('{"t":"typing"}');
    expect(ws.bufferedAmount).toBeGreaterThan(0);
    await new Promise((next) => setTimeout(next, 80));
    expect(ws.bufferedAmount).toBeGreaterThan(0);
    await new Promise((next) => setTimeout(next, 500));
    expect(ws.bufferedAmount).toBe(0);
    const told = worker.told.length;
    for (let frame = 0; frame < 8; frame += 1) ws.send(`{"t":"live.audio","data":"${"A".repeat(1200)}"}`);
    await new Promise((next) => setTimeout(next, 80));
    expect(ws.bufferedAmount).toBe(0);
    expect(worker.told.slice(told).map((answer) => answer.kind)).toEqual(["socket.progress"]);
  });

  it("gives an answer with the count of unsent bytes as it was when the answer came, not at the thread's last look", async () => {
    const { ws, far } = await threadSocket();
    far.open();
    far.holdsSentBytes = true;
    await settle();
    let unsentAtPong = -1;
    ws.onmessage = () => (unsentAtPong = ws.bufferedAmount);
    ws.send('{"t":"ping"}');
    await settle();
    // The ping has left and the pong is back before the thread would look again.
    far.drain();
    far.receive({ t: "pong" });
    await settle();
    expect(unsentAtPong).toBe(0);
  });

  it("keeps a large frame on the thread, opens it there and lets it go when the page does or the socket closes", async () => {
    const { ws, heard, far, worker, thread } = await threadSocket();
    far.open();
    const picture = JSON.stringify({ t: "image", id: "p1", data_b64: "A".repeat(HELD_FRAME_CHARS) });
    far.receive(picture);
    far.receive(picture);
    await settle();
    const [first, second] = heard.slice(1) as HeldFrame[];
    expect(first).toBeInstanceOf(HeldFrame);
    expect(first!.length).toBe(picture.length);
    // The page never had the text: no answer of the thread carries it.
    expect(worker.told.some((answer) => JSON.stringify(answer).includes("AAAA"))).toBe(false);
    expect(worker.held.size).toBe(2);

    const opened = await new OpeningThread(thread).parseHeld(first!);
    expect(opened).toEqual({ kind: "notSealed", parsed: JSON.parse(picture) });
    first!.release();
    await settle();
    expect(worker.held.size).toBe(1);

    ws.close();
    await settle();
    expect(worker.held.size).toBe(0);
    expect(await new OpeningThread(thread).parseHeld(second!)).toEqual({ kind: "refused", reason: "Large frame no longer held" });
  });

  it("closes as a dropped link when the thread fails, and its held frames cannot be opened", async () => {
    const { heard, far, worker, thread, ws, WS } = await threadSocket();
    far.open();
    far.receive("B".repeat(HELD_FRAME_CHARS));
    await settle();
    const held = heard.at(-1) as HeldFrame;
    const openings = new OpeningThread(thread);
    const parsing = openings.parseHeld(held);
    worker.fail();
    await expect(parsing).rejects.toThrow("The connection thread failed");
    expect(heard.slice(-2)).toEqual(["error", { closed: 1006 }]);
    expect(ws.readyState).toBe(WS.CLOSED);
    expect(worker.terminated).toBe(true);
    // No thread now: a new connection reads its socket on the page.
    expect(threadWebSocket(thread)).toBeNull();
  });
});
