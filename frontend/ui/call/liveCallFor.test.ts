// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readyFrame } from "../../core/live/testFrames";
import type { DesktopController } from "../desktopController";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { seededController } from "../../testing/seededController";
import { liveVoiceCallFor } from "./liveCall";
import { LiveFakeSocket } from "../../testing/call/liveFakeSocket";

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

let controller: DesktopController;
let sockets: Map<string, LiveFakeSocket>;

beforeEach(async () => {
  sockets = new Map();
  controller = await seededController(["a", "b"], (store) => {
    const socket = new LiveFakeSocket(store);
    void store.load().then((record) => record && sockets.set(record.deviceId, socket));
    return socket;
  });
  await settle();
  installFakeShell({ answers: { audio_start: { result: null }, audio_stop: { result: null } } });
});

afterEach(() => removeFakeShell());

describe("a call over the controller's connection", () => {
  it("speaks over the agent's socket and gives the pool's slot back when it stops", async () => {
    const socket = sockets.get("a")!;
    socket.greet("a", ["live_v1"]);
    expect(controller.pool.acquireLiveVoice("a")).toBe(true);
    const call = liveVoiceCallFor(controller, "a", () => {}, () => true);
    expect(call.id).toBe("a");
    await settle();
    await call.voice.start({ current: true, foreground: true, features: ["live_v1"], request: "req-1" });
    socket.emit({ type: "live", frame: readyFrame() } as never);
    expect(socket.live[0]?.t).toBe("live.start");
    expect(call.voice.state).toBe("listening");

    expect(controller.pool.acquireLiveVoice("b")).toBe(false);
    call.stop();
    expect(socket.live.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    expect(controller.pool.acquireLiveVoice("b")).toBe(true);
  });

  it("gives the slot back and refuses when the agent is not connected", () => {
    expect(controller.pool.acquireLiveVoice("a")).toBe(true);
    expect(() => liveVoiceCallFor(controller, "a", () => {}, () => true)).toThrow("Агент не подключён");
    expect(controller.pool.acquireLiveVoice("b")).toBe(true);
  });
});

