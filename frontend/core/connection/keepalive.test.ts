import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Keepalive, type KeepaliveHost } from "./keepalive";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** A link whose frames the test says arrived, and whether the connection has handled them yet. */
function link() {
  const state = { lastFrameAt: 0, waiting: false, lost: 0, pings: 0 };
  const host: KeepaliveHost = {
    inBackground: () => false,
    linkOpen: () => true,
    currentSocket: () => "socket",
    writePing: () => void (state.pings += 1),
    loseTransport: () => void (state.lost += 1),
    uploadsPending: () => false,
    lastFrameAt: () => state.lastFrameAt,
    framesWaiting: () => state.waiting,
    transfersBusy: () => false,
    backgroundSyncRunning: () => false,
    sendPingFrame: () => undefined,
    afterPeriodicPing: () => undefined,
    rttTrusted: () => true,
  };
  const keepalive = new Keepalive(host);
  const arrive = (waiting: boolean) => {
    state.lastFrameAt = Date.now();
    state.waiting = waiting;
  };
  return { state, keepalive, arrive };
}

describe("an overdue pong while the page is still taking in frames", () => {
  it("is waited for as long as frames that came after the ping wait, and counts from its arrival", async () => {
    const { state, keepalive, arrive } = link();
    keepalive.start(true);
    expect(state.pings).toBe(1);
    const pingedAt = Date.now();
    // Pictures and then the pong arrive within a second; taking the pictures in takes the page 15 s.
    await vi.advanceTimersByTimeAsync(1_000);
    arrive(true);
    await vi.advanceTimersByTimeAsync(14_000);
    expect(state.lost).toBe(0);
    keepalive.onPong(pingedAt + 1_000);
    expect(keepalive.lastRttMs).toBe(1_000);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(state.lost).toBe(0);
    keepalive.stop();
  });

  it("loses the link once the frames are taken in without a pong, when it has been silent for the whole deadline", async () => {
    const { state, keepalive, arrive } = link();
    keepalive.start(true);
    await vi.advanceTimersByTimeAsync(1_000);
    arrive(true);
    await vi.advanceTimersByTimeAsync(14_000);
    expect(state.lost).toBe(0);
    state.waiting = false;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(state.lost).toBe(1);
  });

  it("does not wait for frames that came before the ping", async () => {
    const { state, keepalive, arrive } = link();
    arrive(true);
    await vi.advanceTimersByTimeAsync(1);
    keepalive.start(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(state.lost).toBe(1);
  });
});
