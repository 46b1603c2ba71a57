import { describe, expect, it } from "vitest";
import type { LiveServerFrame } from "./frames";
import { LiveLifecycle } from "./lifecycle";
import { HEADER, agentAudio, readyFrame } from "./testFrames";

const error = (reason: string, extra: Record<string, unknown> = {}) =>
  ({ t: "live.error", v: 1, reason, retryable: false, ...extra }) as LiveServerFrame;
const closed = (extra: Record<string, unknown> = {}) => ({ t: "live.closed", v: 1, reason: "user", ...extra }) as LiveServerFrame;
const state = (value: string, extra: Record<string, unknown> = {}) =>
  ({ t: "live.state", ...HEADER, state: value, ...extra }) as LiveServerFrame;
const ack = { t: "live.ack", ...HEADER, phase: "committed", event_id: "e", canonical_message_ids: [] } as LiveServerFrame;

function readyLifecycle(conversation?: string): LiveLifecycle {
  const lifecycle = new LiveLifecycle();
  lifecycle.start("req-1", conversation);
  expect(lifecycle.receive(readyFrame())).toBe("ready");
  return lifecycle;
}

describe("LiveLifecycle", () => {
  it("ignores every frame while inactive", () => {
    const lifecycle = new LiveLifecycle();
    expect(lifecycle.receive(readyFrame())).toBe("ignore");
    expect(lifecycle.receive(error("boom"))).toBe("ignore");
  });

  it("takes the header from the ready frame of its own request only", () => {
    const lifecycle = new LiveLifecycle();
    lifecycle.start("req-1");
    expect(lifecycle.receive(readyFrame({ request_id: "other" }))).toBe("ignore");
    expect(lifecycle.receive(readyFrame())).toBe("ready");
    expect(lifecycle.header).toEqual(HEADER);
    expect(lifecycle.conversation).toBe("conv-1");
  });

  it("refuses a ready frame for another conversation than the one asked for", () => {
    const lifecycle = new LiveLifecycle();
    lifecycle.start("req-1", "mine");
    expect(lifecycle.receive(readyFrame())).toBe("ownership");
    expect(lifecycle.active).toBe(false);
  });

  it("leaves reconnecting only through a ready frame with a higher epoch of the same session", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(state("reconnecting"))).toBe("reconnect");
    expect(lifecycle.reconnecting).toBe(true);
    expect(lifecycle.receive(agentAudio(0, 0, 10))).toBe("ignore");
    expect(lifecycle.receive(ack)).toBe("frame");
    expect(lifecycle.receive(readyFrame())).toBe("ignore");
    expect(lifecycle.receive(readyFrame({ live_session_id: "s2", connection_epoch: 2 }))).toBe("ignore");
    expect(lifecycle.receive(readyFrame({ connection_epoch: 2 }))).toBe("ready");
    expect(lifecycle.reconnecting).toBe(false);
    expect(lifecycle.header?.connection_epoch).toBe(2);
    // Frames of the old epoch no longer match.
    expect(lifecycle.receive(agentAudio(0, 0, 10))).toBe("ignore");
    expect(lifecycle.receive(agentAudio(0, 0, 10, { connection_epoch: 2 }))).toBe("frame");
  });

  it("while reconnecting hears no second reconnect and ends on a new ready for another conversation", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(state("reconnecting"))).toBe("reconnect");
    expect(lifecycle.receive(state("reconnecting"))).toBe("ignore");
    expect(lifecycle.receive(state("task_done"))).toBe("ignore");
    expect(lifecycle.receive(readyFrame({ connection_epoch: 2, conversation_id: "conv-2" }))).toBe("ownership");
    expect([lifecycle.active, lifecycle.reconnecting, lifecycle.header]).toEqual([false, false, null]);
  });

  it("judges the generation of a state frame like that of audio", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "a" }))).toBe("frame");
    expect(lifecycle.receive(state("generation_complete", { generation_epoch: 1, response_id: "old" }))).toBe("ignore");
    expect(lifecycle.receive(state("generation_complete", { generation_epoch: 2, response_id: "b" }))).toBe("ignore");
    expect(lifecycle.receive(state("generation_complete", { generation_epoch: 2, response_id: "a" }))).toBe("frame");
    expect(lifecycle.receive(state("task_done"))).toBe("frame");
  });

  it("treats a provider_reconnect interrupt as the start of a reconnection", () => {
    const lifecycle = readyLifecycle();
    const interrupt = { t: "live.interrupt", ...HEADER, generation_epoch: 1, response_id: "r1", reason: "provider_reconnect", flush: true };
    expect(lifecycle.receive(interrupt as LiveServerFrame)).toBe("reconnect");
  });

  it.each([
    ["stale_session while reconnecting", true, error("stale_session"), "ignore"],
    ["not_ready while reconnecting", true, error("not_ready"), "ignore"],
    ["another reason while reconnecting", true, error("provider_down"), "error"],
    ["stale_session when not reconnecting", false, error("stale_session"), "error"],
    ["an error of another session", false, error("x", { live_session_id: "s2" }), "ignore"],
    ["an error of another epoch", false, error("x", { connection_epoch: 9 }), "ignore"],
    ["an error naming this session", false, error("x", { live_session_id: "s1", connection_epoch: 1 }), "error"],
    ["a closed frame without session fields", false, closed(), "closed"],
  ])("%s", (_name, reconnecting, frame, verdict) => {
    const lifecycle = readyLifecycle();
    if (reconnecting) lifecycle.receive(state("reconnecting"));
    expect(lifecycle.receive(frame)).toBe(verdict);
    expect(lifecycle.active).toBe(verdict === "ignore");
  });

  it("before ready ignores an error naming a session but ends on one without", () => {
    const lifecycle = new LiveLifecycle();
    lifecycle.start("req-1");
    expect(lifecycle.receive(error("x", { live_session_id: "s1" }))).toBe("ignore");
    expect(lifecycle.receive(error("x"))).toBe("error");
    expect(lifecycle.active).toBe(false);
  });

  it("keeps only the newest generation", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "a" }))).toBe("frame");
    expect(lifecycle.receive(agentAudio(0, 0, 10, { generation_epoch: 2, response_id: "b" }))).toBe("ignore");
    expect(lifecycle.receive(agentAudio(0, 0, 10, { generation_epoch: 1, response_id: "a" }))).toBe("ignore");
    expect(lifecycle.receive(agentAudio(1, 10, 10, { generation_epoch: 2, response_id: "a" }))).toBe("frame");
    expect(lifecycle.receive(agentAudio(0, 0, 10, { generation_epoch: 3, response_id: "c" }))).toBe("frame");
    expect([lifecycle.generation, lifecycle.response]).toEqual([3, "c"]);
  });

  it("while closing hears only the closing frames", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.stop({ live_session_id: "other", connection_epoch: 1 })).toBe(false);
    expect(lifecycle.stop(HEADER)).toBe(true);
    expect(lifecycle.stop(HEADER)).toBe(false);
    expect(lifecycle.canStart("req-1")).toBe(false);
    expect(lifecycle.receive(agentAudio(0, 0, 10))).toBe("ignore");
    expect(lifecycle.receive(readyFrame({ connection_epoch: 2 }))).toBe("ignore");
    expect(lifecycle.header).toEqual(HEADER);
    expect(lifecycle.receive(error("stale_session"))).toBe("error");
    expect(lifecycle.canStart("req-2")).toBe(true);
  });

  it("allows a repeated start of the same request and refuses another while active", () => {
    const lifecycle = readyLifecycle();
    expect(lifecycle.canStart("req-1")).toBe(true);
    expect(lifecycle.canStart("req-2")).toBe(false);
    lifecycle.start("req-1");
    expect(lifecycle.header).toEqual(HEADER);
  });
});
