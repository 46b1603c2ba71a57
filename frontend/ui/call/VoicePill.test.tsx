// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { expectEngineThenCall } from "../../testing/call/engineOrder";
import { voiceState } from "../../testing/call/voiceState";
import type { VoiceCallState } from "./voiceCallState";
import { VoicePill } from "./VoicePill";

function renderPill(voice: VoiceCallState) {
  const props = { onToggleMute: vi.fn(), onModeChange: vi.fn(), onEndCall: vi.fn(), onExpand: vi.fn() };
  const view = render(<VoicePill voice={voice} {...props} />);
  return { ...props, view, pill: view.container.querySelector("aside") as HTMLElement };
}

const barHeights = (pill: HTMLElement): string[] =>
  [...pill.querySelectorAll<HTMLElement>(".zun-voice-wave-bar")].map((bar) => bar.style.height);

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("VoicePill level bars", () => {
  it.each<[string, Partial<VoiceCallState>, string[]]>([
    ["silence", { inputRms: 0 }, ["22%", "22%", "22%", "22%", "22%"]],
    ["full input", { inputRms: 1 }, ["62%", "92%", "100%", "87%", "60%"]],
    ["full output, quiet input", { inputRms: 0.0001, outputRms: 1 }, ["62%", "92%", "100%", "87%", "60%"]],
    ["muted at full input", { inputRms: 1, muted: true }, ["22%", "22%", "22%", "22%", "22%"]],
  ])("%s", (_name, voice, heights) => {
    expect(barHeights(renderPill(voiceState(voice)).pill)).toEqual(heights);
  });
});

describe("VoicePill status", () => {
  it.each<[Partial<VoiceCallState>, string, string]>([
    [{ status: "listening" }, "Слушает", "is-listening"],
    [{ status: "listening", mode: "push-to-talk" }, "На связи", "is-listening"],
    [{ status: "listening", mode: "push-to-talk", pttActive: true }, "Слушает (PTT)", "is-listening"],
    [{ status: "speaking", muted: true }, "Заглушён", "is-muted"],
    [{ status: "connecting" }, "Подключение…", "is-connecting"],
    // A lost link is said over a mute, for the agent hears nothing either way.
    [{ status: "relinking", muted: true }, "Связь с агентом потеряна, восстанавливаем…", "is-relinking"],
    [{ status: "error", error: null }, "Ошибка", "is-error"],
    // A failed call says what failed where the status stands.
    [
      { status: "error", error: "Звонок прервался: связь с агентом потеряна (LIVE_NOT_NEGOTIATED)" },
      "Звонок прервался: связь с агентом потеряна (LIVE_NOT_NEGOTIATED)",
      "is-error",
    ],
  ])("%o reads %s", (voice, label, state) => {
    const { pill } = renderPill(voiceState(voice));
    expect(pill.className).toBe(`zun-voice-pill ${state}`);
    expect(pill.querySelector(".zun-voice-status-dot")?.className).toBe(`zun-voice-status-dot ${state}`);
    expect(pill.querySelector(".zun-voice-pill-status")?.textContent).toBe(label);
    // Only the lost link is announced by itself.
    expect(pill.querySelector("[role=alert]")?.textContent ?? null).toBe(voice.status === "relinking" ? label : null);
  });

  it("names the agent or falls back, with the call's time", () => {
    const named = renderPill(voiceState({ durationSec: 3725 })).pill;
    expect(named.querySelector(".zun-voice-pill-name")?.textContent).toBe("Север");
    expect(named.querySelector(".zun-voice-pill-timer")?.textContent).toBe("01:02:05");
    cleanup();
    const unnamed = renderPill(voiceState({ agentName: null, durationSec: 65 })).pill;
    expect(unnamed.querySelector(".zun-voice-pill-name")?.textContent).toBe("Zun Live");
    expect(unnamed.querySelector(".zun-voice-pill-timer")?.textContent).toBe("01:05");
    cleanup();
    // A broken call's time no longer runs: none is shown beside its failure.
    const broken = renderPill(voiceState({ status: "error", error: "Звонок прервался", durationSec: 0 })).pill;
    expect(broken.querySelector(".zun-voice-pill-timer")).toBeNull();
  });
});

describe("VoicePill controls", () => {
  it("expands from the bars, the info block (click, Enter, Space) and the expand button", () => {
    const { onExpand, pill } = renderPill(voiceState());
    fireEvent.click(screen.getByRole("button", { name: "Раскрыть экран Live Voice" }));
    const info = pill.querySelector(".zun-voice-pill-info") as HTMLElement;
    expect(info.getAttribute("tabindex")).toBe("0");
    fireEvent.click(info);
    fireEvent.keyDown(info, { key: "Enter" });
    fireEvent.keyDown(info, { key: " " });
    fireEvent.keyDown(info, { key: "a" });
    fireEvent.click(screen.getByRole("button", { name: "Развернуть оверлей" }));
    expect(onExpand).toHaveBeenCalledTimes(5);
  });

  it.each<[VoiceCallState["mode"], string, string, string]>([
    ["hands-free", "Hands-free", "false", "push-to-talk"],
    ["push-to-talk", "PTT", "true", "hands-free"],
  ])("mode button in %s shows %s, is heard as the push-to-talk switch pressed %s, and switches to %s", (mode, drawn, pressed, next) => {
    const { onModeChange } = renderPill(voiceState({ mode }));
    const button = screen.getByTitle("Переключить режим Hands-free / Push-to-Talk");
    expect(button.querySelector("[data-drawn]")?.getAttribute("data-drawn")).toBe(drawn);
    expect(screen.getByRole("button", { name: "Режим Push-to-Talk" })).toBe(button);
    expect(button.getAttribute("aria-pressed")).toBe(pressed);
    fireEvent.click(button);
    expect(onModeChange).toHaveBeenCalledWith(next);
  });

  it.each<[Partial<VoiceCallState>, RegExp]>([
    [{ status: "listening", durationSec: 75 }, /^Double Agent ?, 01:15 ?, Слушает$/],
    [{ status: "error", error: "Микрофон не найден" }, /^Double Agent ?, Микрофон не найден$/],
  ])("is heard as who, how long and how the call goes, with pauses between: %o", (voice, name) => {
    renderPill(voiceState({ agentName: "Double Agent", ...voice }));
    expect(screen.getByRole("button", { name })).toBeTruthy();
  });

  type Control = [string, Partial<VoiceCallState>, string, unknown, "onToggleMute" | "onEndCall"];
  const controls: Control[] = [
    ["Заглушить микрофон", {}, "audio_set_muted", { muted: true }, "onToggleMute"],
    ["Включить микрофон", { muted: true }, "audio_set_muted", { muted: false }, "onToggleMute"],
    ["Завершить звонок", {}, "audio_stop", null, "onEndCall"],
  ];

  it.each(controls)("%s calls the engine, then the call", async (label, voice, command, args, callback) => {
    const shell = installFakeShell({ answers: { [command]: { result: null } } });
    const pill = renderPill(voiceState(voice));
    await expectEngineThenCall(shell, pill[callback], () => fireEvent.click(screen.getByRole("button", { name: label })), command, args);
  });

  it.each(controls)("%s still acts on the call when the engine fails or is absent", async (label, voice, _command, _args, callback) => {
    const shells: Array<() => FakeShell | null> = [() => installFakeShell(), () => null];
    for (const install of shells) {
      install();
      const pill = renderPill(voiceState(voice));
      fireEvent.click(screen.getByRole("button", { name: label }));
      await waitFor(() => expect(pill[callback]).toHaveBeenCalledTimes(1));
      cleanup();
      removeFakeShell();
    }
  });

  it("marks the mute button while muted", () => {
    renderPill(voiceState({ muted: true }));
    expect(screen.getByRole("button", { name: "Включить микрофон" }).className).toBe("zun-voice-pill-btn is-muted");
  });
});
