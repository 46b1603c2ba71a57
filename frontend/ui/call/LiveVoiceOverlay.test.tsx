// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from "vitest";
import { type FakeShell, installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { LiveVoiceOverlay, type LiveVoiceOverlayProps } from "./LiveVoiceOverlay";
import { expectEngineThenCall } from "../../testing/call/engineOrder";
import { voiceState } from "../../testing/call/voiceState";
import type { VoiceCallState } from "./voiceCallState";

type Callback = "onToggleMute" | "onModeChange" | "onPttChange" | "onBargeIn" | "onEndCall" | "onMinimize";

function renderOverlay(voice: VoiceCallState, extra: Partial<Pick<LiveVoiceOverlayProps, "open" | "onPttHotkeyChange">> = {}) {
  const callbacks: Record<Callback, Mock> = {
    onToggleMute: vi.fn(),
    onModeChange: vi.fn(),
    onPttChange: vi.fn(),
    onBargeIn: vi.fn(),
    onEndCall: vi.fn(),
    onMinimize: vi.fn(),
  };
  const props = { open: true, voice, ...extra, ...callbacks };
  const view = render(<LiveVoiceOverlay {...props} />);
  const rerender = (next: Partial<LiveVoiceOverlayProps>) => view.rerender(<LiveVoiceOverlay {...props} {...next} />);
  return { ...callbacks, view, rerender, root: view.container as HTMLElement };
}

const text = (root: ParentNode, selector: string): string | null | undefined => root.querySelector(selector)?.textContent;

let shell: FakeShell;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  shell = installFakeShell({
    answers: Object.fromEntries(
      ["audio_set_muted", "audio_stop", "audio_flush_playback", "audio_set_ptt", "audio_list_devices"].map((command) => [
        command,
        { result: command === "audio_list_devices" ? { inputs: [], outputs: [] } : null },
      ]),
    ),
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("LiveVoiceOverlay", () => {
  it("shows nothing while closed", () => {
    expect(renderOverlay(voiceState(), { open: false }).root.innerHTML).toBe("");
  });

  it("is a modal that a click outside leaves alone and Escape minimises, never ending the call", () => {
    const overlay = renderOverlay(voiceState());
    const dialog = screen.getByRole("dialog", { name: "Живой разговор Zun Live Voice" });
    expect(dialog.className).toBe("zun-voice-backdrop");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    fireEvent.click(dialog);
    expect(overlay.onMinimize).not.toHaveBeenCalled();
    const escape = fireEvent.keyDown(screen.getByRole("button", { name: "Свернуть в мини-пилюлю" }), { key: "Escape" });
    expect(escape).toBe(false);
    expect(overlay.onMinimize).toHaveBeenCalledOnce();
    // An Escape something inside already took (a key being assigned) is not the overlay's.
    const taken = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    taken.preventDefault();
    dialog.dispatchEvent(taken);
    expect(overlay.onMinimize).toHaveBeenCalledOnce();
    expect(overlay.onEndCall).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<VoiceCallState>, string, string, string, string]>([
    ["silent", {}, "scale(1.000)", "scale(1.000)", "voice", "is-listening"],
    ["loud input", { inputRms: 1 }, "scale(1.420)", "scale(1.240)", "voice", "is-listening"],
    ["muted loud input", { inputRms: 1, muted: true }, "scale(1.000)", "scale(1.000)", "mic_off", "is-muted"],
    ["agent speaking", { status: "speaking", outputRms: 0.1 }, "scale(1.280)", "scale(1.160)", "speaker", "is-speaking"],
    ["muted while the agent speaks", { status: "speaking", muted: true, outputRms: 0.1 }, "scale(1.280)", "scale(1.160)", "mic_off", "is-muted"],
  ])("orb when %s", (_name, voice, outer, inner, icon, state) => {
    const { root } = renderOverlay(voiceState(voice));
    const orb = root.querySelector(".zun-voice-orb-wrap") as HTMLElement;
    expect(orb.className).toBe(`zun-voice-orb-wrap ${state}`);
    expect((orb.querySelector(".is-outer") as HTMLElement).style.transform).toBe(outer);
    expect((orb.querySelector(".is-inner") as HTMLElement).style.transform).toBe(inner);
    expect(orb.querySelector(".zun-voice-orb-core svg")?.getAttribute("data-icon")).toBe(icon);
  });

  it.each([
    [true, "is-on", "ВКЛ"],
    [false, "is-off", "ВЫКЛ"],
  ])("echo canceller badge when enabled is %s", (aecEnabled, state, ending) => {
    const { root } = renderOverlay(voiceState({ aecEnabled }));
    const badge = root.querySelector(".zun-voice-aec-badge") as HTMLElement;
    expect(badge.className).toBe(`zun-voice-aec-badge ${state}`);
    expect(badge.textContent?.endsWith(ending)).toBe(true);
    expect(badge.title).not.toBe("");
    expect(text(root, ".zun-voice-live-tag")).toBe("Gemini Live");
  });

  it("shows who, the status, the time and both levels", () => {
    const { root } = renderOverlay(voiceState({ inputRms: 0.1, durationSec: 61, mode: "push-to-talk", pttActive: true }));
    expect(text(root, ".zun-voice-agent-title")).toBe("Север");
    expect(text(root, ".zun-voice-status-line")).toBe("Слушает (PTT)·01:01");
    expect([...root.querySelectorAll(".zun-voice-levels-readout span")].map((span) => span.textContent)).toEqual([
      "Вход: -20.0 дБ",
      "Выход: ≤ -60 дБ",
    ]);
    expect(root.querySelector("[role=alert]")).toBeNull();
    cleanup();
    const unnamed = renderOverlay(voiceState({ agentName: null, status: "error", error: "LIVE_SETUP_TIMEOUT" })).root;
    expect(text(unnamed, ".zun-voice-agent-title")).toBe("Zun Live Voice");
    expect(screen.getByRole("alert").textContent).toBe("LIVE_SETUP_TIMEOUT");
    expect(screen.getByRole("alert").className).toBe("zun-voice-error-banner");
  });

  it("switches the talk mode and shows the hold button only for push-to-talk", () => {
    const overlay = renderOverlay(voiceState());
    const group = screen.getByRole("radiogroup", { name: "Режим передачи голоса" });
    expect(group.querySelector("[aria-checked=true]")?.textContent).toBe("Hands-free");
    expect(overlay.root.querySelector(".zun-voice-ptt-hold")).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: "Push-to-Talk" }));
    expect(overlay.onModeChange).toHaveBeenCalledWith("push-to-talk");
    overlay.rerender({ voice: voiceState({ mode: "push-to-talk", pttHotkey: "F8" }) });
    const hold = overlay.root.querySelector(".zun-voice-ptt-hold") as HTMLElement;
    expect(hold.textContent).toBe("Удерживайте для речи (Push-to-Talk) F8");
    expect(hold.querySelector(".zun-ql-kbd")?.textContent).toBe("F8");
  });

  it.each<[string, Partial<VoiceCallState>, string, unknown, Callback]>([
    ["Заглушить", {}, "audio_set_muted", { muted: true }, "onToggleMute"],
    ["Вкл. микрофон", { muted: true }, "audio_set_muted", { muted: false }, "onToggleMute"],
    ["Перебить (Barge-in)", {}, "audio_flush_playback", null, "onBargeIn"],
    ["Завершить", {}, "audio_stop", null, "onEndCall"],
  ])("footer %s calls the engine, then the call", async (label, voice, command, args, callback) => {
    const overlay = renderOverlay(voiceState(voice));
    await expectEngineThenCall(shell, overlay[callback], () => fireEvent.click(screen.getByRole("button", { name: label })), command, args);
  });

  it("still hangs up and interrupts when the engine fails", async () => {
    removeFakeShell();
    installFakeShell();
    const overlay = renderOverlay(voiceState());
    fireEvent.click(screen.getByRole("button", { name: "Перебить (Barge-in)" }));
    fireEvent.click(screen.getByRole("button", { name: "Завершить" }));
    await waitFor(() => expect(overlay.onEndCall).toHaveBeenCalledTimes(1));
    expect(overlay.onBargeIn).toHaveBeenCalledTimes(1);
  });

  it("minimises", () => {
    const overlay = renderOverlay(voiceState());
    fireEvent.click(screen.getByRole("button", { name: "Свернуть в мини-пилюлю" }));
    expect(overlay.onMinimize).toHaveBeenCalledTimes(1);
  });
});

describe("push-to-talk hold button", () => {
  const pttCalls = () => shell.calls.filter((call) => call.command === "audio_set_ptt").map((call) => call.args);
  const hold = (root: HTMLElement) => root.querySelector(".zun-voice-ptt-hold") as HTMLElement;

  it.each<[string, Array<[keyof typeof fireEvent, boolean]>, unknown[], boolean[]]>([
    ["mouse down then up", [["mouseDown", true], ["mouseUp", false]], [{ active: true }, { active: false }], [true, false]],
    ["mouse down then leaving", [["mouseDown", true], ["mouseLeave", false]], [{ active: true }, { active: false }], [true, false]],
    ["touch start then end", [["touchStart", true], ["touchEnd", false]], [{ active: true }, { active: false }], [true, false]],
    ["leaving while not held", [["mouseLeave", false], ["mouseUp", false]], [], []],
    ["a second press while held", [["touchStart", true], ["mouseDown", true], ["touchEnd", false]], [{ active: true }, { active: false }], [true, false]],
  ])("%s", async (_name, steps, commands, changes) => {
    const overlay = renderOverlay(voiceState({ mode: "push-to-talk" }));
    for (const [event, held] of steps) {
      (fireEvent[event] as (element: Element) => boolean)(hold(overlay.root));
      expect(hold(overlay.root).classList.contains("is-held")).toBe(held);
      expect(hold(overlay.root).textContent?.startsWith("Говорите… (отпустите для отправки)")).toBe(held);
    }
    await waitFor(() => expect(overlay.onPttChange).toHaveBeenCalledTimes(changes.length));
    expect(pttCalls()).toEqual(commands);
    expect(overlay.onPttChange.mock.calls.map(([held]) => held)).toEqual(changes);
  });

  it("reaches the engine before the call on each change", async () => {
    const overlay = renderOverlay(voiceState({ mode: "push-to-talk" }));
    const seen: number[] = [];
    overlay.onPttChange.mockImplementation(() => seen.push(pttCalls().length));
    fireEvent.mouseDown(hold(overlay.root));
    fireEvent.mouseUp(hold(overlay.root));
    await waitFor(() => expect(seen).toEqual([1, 2]));
  });

  it("lets go when it disappears while held", async () => {
    const overlay = renderOverlay(voiceState({ mode: "push-to-talk" }));
    fireEvent.mouseDown(hold(overlay.root));
    overlay.rerender({ voice: voiceState({ mode: "hands-free" }) });
    await waitFor(() => expect(overlay.onPttChange).toHaveBeenCalledTimes(2));
    expect(overlay.onPttChange.mock.calls).toEqual([[true], [false]]);
    expect(pttCalls()).toEqual([{ active: true }, { active: false }]);
  });
});

describe("the overlay's audio check", () => {
  const panel = () => screen.queryByRole("region", { name: "Диагностика звука AudioCheck" });

  it("takes the stage's place until closed, and stays shown across closing the overlay", () => {
    const overlay = renderOverlay(voiceState({ inputRms: 0.1, mode: "push-to-talk" }));
    const toggle = screen.getByRole("button", { name: "AudioCheck" });
    fireEvent.click(toggle);
    expect(toggle.className).toBe("zun-voice-ctl-btn is-active");
    expect(panel()?.parentElement?.className).toBe("zun-voice-ac-wrap");
    expect(overlay.root.querySelector(".zun-voice-stage")).toBeNull();
    expect(text(overlay.root, ".zun-ac-meter-db")).toBe("-20.0 дБ");
    fireEvent.click(screen.getByRole("radio", { name: "Hands-free" }));
    expect(overlay.onModeChange).toHaveBeenCalledWith("hands-free");

    overlay.rerender({ open: false });
    overlay.rerender({ open: true });
    expect(panel()).not.toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(panel()).toBeNull();
    expect(overlay.root.querySelector(".zun-voice-stage")).not.toBeNull();
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    expect(panel()).toBeNull();
  });

  it("hands a key change to the owner only when it gave a handler", () => {
    const onPttHotkeyChange = vi.fn();
    renderOverlay(voiceState(), { onPttHotkeyChange });
    fireEvent.click(screen.getByRole("button", { name: "AudioCheck" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Клавиша Push-to-Talk" }), { target: { value: "F8" } });
    expect(onPttHotkeyChange).toHaveBeenCalledWith("F8");
    cleanup();
    renderOverlay(voiceState());
    fireEvent.click(screen.getByRole("button", { name: "AudioCheck" }));
    const select = screen.getByRole("combobox", { name: "Клавиша Push-to-Talk" }) as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "F8" } });
    expect(select.value).toBe("Space");
  });
});
