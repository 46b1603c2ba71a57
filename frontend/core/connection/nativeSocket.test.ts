import { describe, expect, it } from "vitest";
import { SealedEnvelope } from "../crypto/bulkFrame";
import type { LinkEvent, LinkPort } from "../platformPorts";
import { nativeWebSocket } from "./nativeSocket";
import { HeldFrame } from "./threadSocket";
import type { WebSocketLike } from "./types";

/** A core that records what the page asked of it and tells the page what a test says. */
function fakeCore() {
  const asked: unknown[] = [];
  let tell: (event: LinkEvent) => void = () => {};
  const port: LinkPort = {
    open: async (link, url) => void asked.push(["open", link, url]),
    send: async (link, seq, text) => void asked.push(["send", link, seq, text]),
    sendSealed: async (link, seq, nonce, sealed) => void asked.push(["sealed", link, seq, [...nonce], [...sealed]]),
    close: async (link, code, reason) => void asked.push(["close", link, code, reason]),
    release: async (frame) => void asked.push(["release", frame]),
    frameAddress: (frame) => `zun-app://app/@link-frame?frame=${frame}`,
    onEvent: async (handler) => {
      tell = handler;
      return () => {};
    },
  };
  return { port, asked, tell: (event: LinkEvent) => tell(event) };
}

const settle = () => new Promise((next) => setTimeout(next, 0));

async function openLink() {
  const core = fakeCore();
  const WS = nativeWebSocket(core.port)!;
  const ws: WebSocketLike = new WS("ws://agent.test/ws");
  const heard: unknown[] = [];
  ws.onopen = () => heard.push("open");
  ws.onmessage = ({ data }) => heard.push(data);
  ws.onclose = (event) => heard.push({ closed: event.code, reason: event.reason });
  await settle();
  return { core, ws, heard, WS };
}

describe("a link the core holds", () => {
  it("opens once the page listens, numbers what it writes, and closes with the core's code", async () => {
    const { core, ws, heard, WS } = await openLink();
    expect(core.asked).toEqual([["open", 1, "ws://agent.test/ws"]]);
    expect(() => ws.send("early")).toThrow();
    core.tell({ link: 1, kind: "open" });
    expect(ws.readyState).toBe(WS.OPEN);
    ws.send('{"t":"hello"}');
    ws.sendSealed?.(new SealedEnvelope(new Uint8Array([1]), new Uint8Array([2, 3])));
    await settle();
    expect(core.asked.slice(1)).toEqual([
      ["send", 1, 1, '{"t":"hello"}'],
      ["sealed", 1, 2, [1], [2, 3]],
    ]);
    core.tell({ link: 1, kind: "message", text: '{"t":"welcome"}', taken: 2, buffered: 0 });
    core.tell({ link: 1, kind: "close", code: 1009, reason: "frame_too_large" });
    expect(heard).toEqual(["open", '{"t":"welcome"}', { closed: 1009, reason: "frame_too_large" }]);
    expect(ws.readyState).toBe(WS.CLOSED);
  });

  it("counts as unsent what the core has not taken, then what it says it has not yet sent", async () => {
    const { core, ws } = await openLink();
    core.tell({ link: 1, kind: "open" });
    ws.send("x".repeat(100));
    ws.send("y".repeat(50));
    expect(ws.bufferedAmount).toBe(150);
    core.tell({ link: 1, kind: "progress", taken: 1, buffered: 80 });
    expect(ws.bufferedAmount).toBe(130);
    core.tell({ link: 1, kind: "progress", taken: 2, buffered: 0 });
    expect(ws.bufferedAmount).toBe(0);
    expect(ws.countsUnsent).toBe(true);
  });

  it("hands a large frame over by its address, and lets it go when nobody listens", async () => {
    const { core, ws, heard } = await openLink();
    core.tell({ link: 1, kind: "open" });
    core.tell({ link: 1, kind: "fetch", frame: 9, length: 300_000, taken: 0, buffered: 0 });
    const frame = heard[1] as HeldFrame;
    expect(frame).toBeInstanceOf(HeldFrame);
    expect(frame.address).toBe("zun-app://app/@link-frame?frame=9");
    expect(frame.length).toBe(300_000);
    frame.release();
    frame.release();
    ws.onmessage = null;
    core.tell({ link: 1, kind: "fetch", frame: 10, length: 300_000, taken: 0, buffered: 0 });
    await settle();
    expect(core.asked.filter((each) => (each as unknown[])[0] === "release")).toEqual([
      ["release", 9],
      ["release", 10],
    ]);
  });
});
