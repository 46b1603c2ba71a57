// @vitest-environment happy-dom
import { act, render, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveVoiceState } from "../../core";
import { LIVE_SETUP_TIMEOUT_MS } from "../../core/live/voice";
import { readyFrame } from "../../core/live/testFrames";
import { liveVoiceCallFor, type LiveVoiceCall } from "../call/liveCall";
import { LiveFakeSocket } from "../../testing/call/liveFakeSocket";
import type { DesktopController } from "../desktopController";
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { seededController } from "../../testing/seededController";
import { LiveCallScreen } from "./LiveCallScreen";
import { buildVoiceCallState, callStatus } from "./liveCallState";
import { PTT_KEY_EVENT } from "../call/pttKeyGrab";
import { CALL_NEEDS_AGENT, LIVE_VOICE_EVENT, pttKeyRefused, useLiveCall, type LiveCallInputs } from "./useLiveCall";

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

const AGENTS = [{ id: "a", name: "Север", online: true, unreadCount: 0, pendingApprovals: 0, transport: "relay-se" as const }];

describe("what the call screens show", () => {
  it.each<[LiveVoiceState, string]>([
    ["idle", "ended"],
    ["connecting", "connecting"],
    ["ready", "connecting"],
    ["reconnecting", "connecting"],
    ["listening", "listening"],
    ["speaking", "speaking"],
    ["muted", "muted"],
    ["error", "error"],
    ["closing", "ended"],
  ])("call state %s shows as %s", (state, status) => {
    expect(callStatus(state)).toBe(status);
  });

  const stubCall = (path: "native" | "web" | null, voice: Partial<LiveVoiceCall["voice"]> = {}, audioFailure: string | null = null): LiveVoiceCall =>
    ({
      id: "a",
      voice: { state: "listening", muted: false, inputLevel: 0.4, outputLevel: 0.25, error: "", startedAtMs: 10_000, ...voice },
      stop: () => {},
      audioPath: () => path,
      audioFailure: () => audioFailure,
    }) as LiveVoiceCall;
  const settings = { liveVoiceMode: "push-to-talk" as const, pttHotkey: "F8" };

  it("reads the call, the settings and the agent's name", () => {
    expect(buildVoiceCallState({ call: stubCall("native"), settings, agents: AGENTS, pttHeld: true, nowMs: 12_999 })).toEqual({
      status: "listening",
      mode: "push-to-talk",
      agentId: "a",
      agentName: "Север",
      muted: false,
      pttActive: true,
      pttHotkey: "F8",
      inputRms: 0.4,
      outputRms: 0.25,
      aecEnabled: true,
      durationSec: 2,
      endReason: null,
      error: null,
    });
  });

  it.each<[string, "hands-free" | "push-to-talk", boolean, number]>([
    ["in hands-free", "hands-free", false, 0.4],
    ["while push-to-talk is held", "push-to-talk", true, 0.4],
    ["not while push-to-talk is released", "push-to-talk", false, 0],
  ])("the meters follow the microphone %s", (_case, liveVoiceMode, pttHeld, inputRms) => {
    const shown = buildVoiceCallState({ call: stubCall("native"), settings: { ...settings, liveVoiceMode }, agents: AGENTS, pttHeld, nowMs: 1 });
    expect(shown.inputRms).toBe(inputRms);
  });

  it("echo cancelling is on only on the native engine; a failed call shows its code", () => {
    const web = buildVoiceCallState({ call: stubCall("web", { state: "error", error: "AUDIO_BLOCKED", startedAtMs: null }), settings, agents: [], pttHeld: false, nowMs: 1 });
    expect(web).toMatchObject({ aecEnabled: false, status: "error", error: "Ошибка: AUDIO_BLOCKED", agentName: null, durationSec: 0 });
    expect(buildVoiceCallState({ call: null, settings, agents: AGENTS, pttHeld: false, nowMs: 1 })).toMatchObject({
      status: "idle",
      agentId: null,
      aecEnabled: false,
    });
  });
});

describe("a call that could not open the microphone", () => {
  it.each<[string, string | null, string]>([
    ["no device for the engine nor the web view", "NotFoundError", "Микрофон не найден"],
    ["the web view found no device that fits", "OverconstrainedError", "Микрофон не найден"],
    ["the engine had no device and the web view gave no name", "input device unavailable", "Микрофон не найден"],
    ["the web view refused", "NotAllowedError", "Нет доступа к микрофону"],
    ["nothing known", null, "Нет доступа к микрофону"],
  ])("%s: %s reads %s", (_case, audioFailure, text) => {
    const call = {
      id: "a",
      voice: { state: "error", muted: false, inputLevel: 0, error: "PERMISSION_DENIED", startedAtMs: null, endReason: "" },
      stop: () => {},
      audioPath: () => null,
      audioFailure: () => audioFailure,
    } as unknown as LiveVoiceCall;
    const shown = buildVoiceCallState({ call, settings: { liveVoiceMode: "hands-free", pttHotkey: "F8" }, agents: [], pttHeld: false, nowMs: 1 });
    expect(shown.error).toBe(text);
  });
});

describe("the main window's call", () => {
  let controller: DesktopController;
  let socket: LiveFakeSocket;
  let shell: FakeShell;
  let banners: string[];
  let locked: boolean;
  let settings: DesktopSettings;

  beforeEach(async () => {
    controller = await seededController(["a"], (store) => (socket = new LiveFakeSocket(store)));
    await settle();
    socket.greet("a", ["live_v1"]);
    shell = installFakeShell({
      answers: { audio_start: { result: null }, audio_stop: { result: null }, audio_flush_playback: { result: null } },
    });
    banners = [];
    locked = false;
    settings = { ...DEFAULT_DESKTOP_SETTINGS };
  });

  afterEach(() => {
    removeFakeShell();
    vi.useRealTimers();
  });

  function inputs(overrides: Partial<LiveCallInputs> = {}): LiveCallInputs {
    return {
      agentId: "a",
      online: true,
      features: ["live_v1"],
      settings,
      agents: AGENTS,
      isLocked: () => locked,
      acquireSlot: (id) => controller.pool.acquireLiveVoice(id),
      updateSettings: (change) => {
        settings = { ...settings, ...change };
      },
      showBanner: (text) => banners.push(text),
      showPassingBanner: (text) => banners.push(text),
      clearBanner: () => undefined,
      startCall: (agent, onChange, gate) => liveVoiceCallFor(controller, agent, onChange, gate),
      newRequestId: () => "req-1",
      ...overrides,
    };
  }

  const mount = (overrides: Partial<LiveCallInputs> = {}) =>
    renderHook((props: LiveCallInputs) => useLiveCall(props), { initialProps: inputs(overrides) });

  const starts = () => socket.live.filter((frame) => frame.t === "live.start").length;
  const audioSeqs = () => socket.live.flatMap((frame) => (frame.t === "live.audio" ? [frame.seq] : []));
  const capture = () => shell.emit("zun://audio-capture", { seq: 0, pcm16Base64: "AAAAAA==", rms: 0.1 });

  it("two starts in one tick, the tray among them, start one call and only expand it", async () => {
    const { result } = mount();
    await settle();
    act(() => {
      result.current.start();
      result.current.start();
      shell.emit(LIVE_VOICE_EVENT, null);
    });
    await settle();
    expect(starts()).toBe(1);
    expect(result.current.screen?.bindings().expanded).toBe(true);
    act(() => result.current.screen!.bindings().onMinimize());
    act(() => shell.emit(LIVE_VOICE_EVENT, null));
    await settle();
    expect(starts()).toBe(1);
    expect(result.current.screen?.bindings().expanded).toBe(true);
  });

  it("push-to-talk switched on mid-call holds the microphone until the hold button", async () => {
    const { result, rerender } = mount();
    act(() => result.current.start());
    await settle();
    act(() => socket.emit({ type: "live", frame: readyFrame() } as never));
    expect(result.current.active).toBe(true);
    capture();
    expect(audioSeqs()).toEqual([0]);

    act(() => result.current.screen!.bindings().onModeChange("push-to-talk"));
    rerender(inputs());
    capture();
    expect(audioSeqs()).toEqual([0]);
    expect(result.current.screen!.bindings().voice.status).toBe("listening");

    act(() => result.current.screen!.bindings().onPttChange(true));
    capture();
    expect(audioSeqs()).toEqual([0, 1]);
    expect(result.current.screen!.bindings().voice.pttActive).toBe(true);
    act(() => result.current.screen!.bindings().onPttChange(false));
    capture();
    expect(audioSeqs()).toEqual([0, 1]);
  });

  it("in push-to-talk mode the stored key is held for the call: its press and release gate the microphone", async () => {
    shell.answer("grab_ptt_hotkey", () => ({ key: "F8" }));
    shell.answer("release_ptt_hotkey", { result: null });
    shell.answer("audio_set_ptt", { result: null });
    settings = { ...settings, liveVoiceMode: "push-to-talk", pttHotkey: "F8" };
    const { result } = mount();
    act(() => result.current.start());
    await settle();
    act(() => socket.emit({ type: "live", frame: readyFrame() } as never));
    expect(shell.calls.filter((call) => call.command === "grab_ptt_hotkey").map((call) => call.args)).toEqual([{ key: "F8" }]);
    capture();
    expect(audioSeqs()).toEqual([]);

    // A repeat of the held key changes nothing; the release closes the gate.
    act(() => shell.emit(PTT_KEY_EVENT, { held: true }));
    act(() => shell.emit(PTT_KEY_EVENT, { held: true }));
    await settle();
    capture();
    expect(audioSeqs()).toEqual([0]);
    expect(result.current.screen!.bindings().voice.pttActive).toBe(true);
    act(() => shell.emit(PTT_KEY_EVENT, { held: false }));
    await settle();
    capture();
    expect(audioSeqs()).toEqual([0]);
    expect(shell.calls.filter((call) => call.command === "audio_set_ptt").map((call) => call.args)).toEqual([
      { active: true },
      { active: false },
    ]);

    act(() => result.current.end());
    await settle();
    expect(shell.calls.some((call) => call.command === "release_ptt_hotkey")).toBe(true);
  });

  it("a new push-to-talk key recorded mid-call is grabbed over the old one, which works on when it is refused", async () => {
    shell.answer("grab_ptt_hotkey", (args) => {
      const { key } = args as { key: string };
      if (key === "Ctrl+Alt+J") throw new Error("Ctrl+Alt+J is already grabbed by another program");
      return { key };
    });
    shell.answer("release_ptt_hotkey", { result: null });
    shell.answer("audio_set_ptt", { result: null });
    settings = { ...settings, liveVoiceMode: "push-to-talk", pttHotkey: "F9" };
    const { result, rerender } = mount();
    act(() => result.current.start());
    await settle();
    act(() => socket.emit({ type: "live", frame: readyFrame() } as never));

    act(() => result.current.screen!.bindings().onPttHotkeyChange("Ctrl+Alt+J"));
    rerender(inputs());
    await settle();
    const grabs = () => shell.calls.filter((call) => call.command === "grab_ptt_hotkey").map((call) => call.args);
    expect(grabs()).toEqual([{ key: "F9" }, { key: "Ctrl+Alt+J" }]);
    expect(shell.calls.some((call) => call.command === "release_ptt_hotkey")).toBe(false);
    expect(banners).toEqual([pttKeyRefused("Ctrl+Alt+J", "F9")]);
    // The settings name F9 again, so the next call grabs the key that works.
    expect(settings.pttHotkey).toBe("F9");
    rerender(inputs());
    await settle();
    expect(grabs()).toEqual([{ key: "F9" }, { key: "Ctrl+Alt+J" }]);
    // F9's presses still reach the call.
    act(() => shell.emit(PTT_KEY_EVENT, { held: true }));
    await settle();
    expect(result.current.screen!.bindings().voice.pttActive).toBe(true);
    act(() => shell.emit(PTT_KEY_EVENT, { held: false }));
    await settle();

    act(() => result.current.screen!.bindings().onPttHotkeyChange("F8"));
    rerender(inputs());
    await settle();
    expect(grabs()).toEqual([{ key: "F9" }, { key: "Ctrl+Alt+J" }, { key: "F8" }]);
    expect(shell.calls.some((call) => call.command === "release_ptt_hotkey")).toBe(false);
    act(() => result.current.end());
    await settle();
    expect(shell.calls.filter((call) => call.command === "release_ptt_hotkey")).toHaveLength(1);
  });

  it("a push-to-talk key the desktop refuses is said in the banner; hands-free grabs none", async () => {
    shell.answer("grab_ptt_hotkey", { error: "Space is already grabbed by another program" });
    shell.answer("release_ptt_hotkey", { result: null });
    settings = { ...settings, liveVoiceMode: "push-to-talk", pttHotkey: "Space" };
    const ptt = mount();
    act(() => ptt.result.current.start());
    await settle();
    expect(banners).toEqual([pttKeyRefused("Space")]);
    act(() => ptt.result.current.end());
    ptt.unmount();

    settings = { ...settings, liveVoiceMode: "hands-free" };
    const before = shell.calls.filter((call) => call.command === "grab_ptt_hotkey").length;
    const free = mount();
    act(() => free.result.current.start());
    await settle();
    expect(shell.calls.filter((call) => call.command === "grab_ptt_hotkey")).toHaveLength(before);
  });

  it("the key chosen in the call's panel is saved", () => {
    const { result } = mount();
    act(() => result.current.start());
    act(() => result.current.screen!.bindings().onPttHotkeyChange("F8"));
    expect(settings.pttHotkey).toBe("F8");
  });

  it("locking ends the call, and no call screen comes back after unlock; a locked window starts none", async () => {
    const { result, rerender } = mount();
    act(() => result.current.start());
    await settle();
    act(() => socket.emit({ type: "live", frame: readyFrame() } as never));
    locked = true;
    act(() => result.current.end());
    expect(socket.live.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    expect(result.current.screen).toBeNull();
    act(() => shell.emit(LIVE_VOICE_EVENT, null));
    act(() => result.current.start());
    await settle();
    expect(starts()).toBe(1);
    locked = false;
    rerender(inputs());
    expect(result.current.screen).toBeNull();
    expect(result.current.active).toBe(false);
    // The pool's slot was given back: a new call can start.
    act(() => result.current.start());
    await settle();
    expect(starts()).toBe(2);
  });

  it("an offline agent, a refused connection and a failing start each say the agent must be connected", async () => {
    const offline = mount({ online: false });
    act(() => offline.result.current.start());
    expect(banners).toEqual([CALL_NEEDS_AGENT]);
    offline.unmount();

    const refused = mount({ startCall: () => { throw new Error("Агент не подключён"); } });
    act(() => refused.result.current.start());
    expect(refused.result.current.screen).toBeNull();
    refused.unmount();

    const failing = mount({
      startCall: (agent, onChange, gate) => {
        const call = liveVoiceCallFor(controller, agent, onChange, gate);
        call.voice.start = () => Promise.reject(new Error("boom"));
        return call;
      },
    });
    act(() => failing.result.current.start());
    await settle();
    expect(banners).toEqual([CALL_NEEDS_AGENT, CALL_NEEDS_AGENT, CALL_NEEDS_AGENT]);
  });

  it("a press while the agent is still connecting starts the call when it comes online within a call's setup time, not after", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const early = mount({ online: false });
    act(() => early.result.current.start());
    expect(banners).toEqual([CALL_NEEDS_AGENT]);
    expect(early.result.current.screen).toBeNull();
    vi.setSystemTime(Date.now() + LIVE_SETUP_TIMEOUT_MS - 1000);
    early.rerender(inputs());
    await settle();
    expect(early.result.current.screen).not.toBeNull();
    expect(starts()).toBe(1);
    act(() => early.result.current.end());
    early.unmount();

    const late = mount({ online: false });
    act(() => late.result.current.start());
    vi.setSystemTime(Date.now() + LIVE_SETUP_TIMEOUT_MS);
    late.rerender(inputs());
    await settle();
    expect(late.result.current.screen).toBeNull();
    expect(starts()).toBe(1);
  });

  it("a refused live slot starts nothing and says nothing", () => {
    const { result } = mount({ acquireSlot: () => false });
    act(() => result.current.start());
    expect(result.current.screen).toBeNull();
    expect(banners).toEqual([]);
  });

  it("the duration runs every second while muted, with no notice from the call", () => {
    vi.useFakeTimers();
    const voice = { state: "muted", muted: true, inputLevel: 0, error: "", startedAtMs: Date.now(), start: async () => {} };
    const call = { id: "a", voice, stop: () => {}, audioPath: () => "native" } as unknown as LiveVoiceCall;
    const { result } = mount({ startCall: () => call });
    act(() => result.current.start());
    act(() => result.current.screen!.bindings().onMinimize());
    render(<LiveCallScreen view={result.current.screen} active={result.current.active} />);
    const timer = () => document.querySelector(".zun-voice-pill-timer")?.textContent;
    expect(timer()).toBe("00:00");
    act(() => void vi.advanceTimersByTime(3_000));
    expect(timer()).toBe("00:03");
    expect(document.querySelector(".zun-voice-pill")?.textContent).toContain("Заглушён");
  });

  const endedBy: [string, (frame: ReturnType<typeof readyFrame>) => void, string][] = [
    ["the link closed for good", () => socket.setState("disconnected"), "Звонок завершён: связь с агентом прервалась"],
    [
      "the agent closed it",
      (ready) =>
        socket.emit({
          type: "live",
          frame: { t: "live.closed", v: 1, live_session_id: ready.live_session_id, connection_epoch: ready.connection_epoch, reason: "idle_timeout" },
        } as never),
      "Звонок завершён: idle_timeout",
    ],
  ];
  it.each(endedBy)("a call that ended by itself (%s) steps aside to the pill, with why, until hung up", async (_case, endIt, text) => {
    const { result } = mount();
    act(() => result.current.start());
    await settle();
    const ready = readyFrame();
    act(() => socket.emit({ type: "live", frame: ready } as never));
    act(() => endIt(ready));
    expect(result.current.active).toBe(false);
    expect(result.current.screen!.bindings().voice.status).toBe("ended");
    // The pill holds no more than its corner: the window takes input again.
    const { container, rerender } = render(<LiveCallScreen view={result.current.screen} active={result.current.active} />);
    expect(container.querySelector(".zun-voice-backdrop")).toBeNull();
    expect(container.querySelector(".zun-voice-pill-status")?.textContent).toBe(text);
    expect(container.querySelector(".zun-voice-pill-timer")).toBeNull();
    act(() => result.current.screen!.bindings().onExpand());
    rerender(<LiveCallScreen view={result.current.screen} active={result.current.active} />);
    expect(container.querySelector(".zun-voice-status-line")?.textContent ?? "").toBe(text);
    act(() => result.current.screen!.bindings().onEndCall());
    expect(result.current.screen).toBeNull();
  });

  it("a link that drops and comes back holds the call and starts it again in its conversation", async () => {
    const { result } = mount();
    act(() => result.current.start());
    await settle();
    const ready = readyFrame();
    act(() => socket.emit({ type: "live", frame: ready } as never));
    const start = socket.live.find((frame) => frame.t === "live.start")!;
    const sentBefore = socket.live.length;
    act(() => socket.setState("connecting"));
    act(() => socket.setState("error"));
    // Held: nothing is sent for the session the link took with it, and the screen stays, saying the link is lost.
    expect(result.current.active).toBe(true);
    expect(result.current.screen!.bindings().expanded).toBe(true);
    expect(result.current.screen!.bindings().voice.status).toBe("relinking");
    expect(socket.live.slice(sentBefore)).toEqual([]);

    act(() => socket.setState("connected"));
    const again = socket.live.slice(sentBefore);
    expect(again).toEqual([
      expect.objectContaining({ t: "live.start", request_id: `${start.request_id}-link-1`, requested_conversation_id: ready.conversation_id }),
    ]);
    act(() =>
      socket.emit({
        type: "live",
        frame: { ...readyFrame(), request_id: `${start.request_id}-link-1`, connection_epoch: ready.connection_epoch + 1 },
      } as never),
    );
    expect(result.current.screen!.bindings().voice.status).toBe("listening");
    expect(result.current.active).toBe(true);
  });

  it("a call the link failed says so in words beside the code, and steps aside to the pill", async () => {
    const { result } = mount();
    act(() => result.current.start());
    await settle();
    act(() => socket.emit({ type: "live", frame: readyFrame() } as never));
    act(() =>
      socket.emit({ type: "live", frame: { t: "live.error", v: 1, reason: "LIVE_NOT_NEGOTIATED", retryable: false } } as never),
    );
    expect(result.current.active).toBe(false);
    const { container } = render(<LiveCallScreen view={result.current.screen} active={result.current.active} />);
    expect(container.querySelector(".zun-voice-backdrop")).toBeNull();
    expect(container.querySelector(".zun-voice-pill-status")?.textContent).toBe(
      "Звонок прервался: связь с агентом потеряна (LIVE_NOT_NEGOTIATED)",
    );
  });
});
