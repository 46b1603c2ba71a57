// @vitest-environment happy-dom
import { act, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VoiceCallState } from "../call/voiceCallState";
import { countRenders, type RenderCounts } from "../../testing/renderCounts";
import { LiveCallScreen } from "./LiveCallScreen";
import type { LiveCallBindings, LiveCallView } from "./useLiveCall";

const LISTENING: VoiceCallState = {
  status: "listening",
  mode: "hands-free",
  agentId: "a",
  agentName: "Север",
  muted: false,
  pttActive: false,
  pttHotkey: "F8",
  inputRms: 0,
  outputRms: 0,
  aecEnabled: true,
  durationSec: 0,
  error: null,
};

// A call as the screen reads it: the test changes it and notifies, as the
// call does on each microphone frame.
function fakeCall(expanded: boolean) {
  let voice = LISTENING;
  const listeners = new Set<() => void>();
  const noop = () => {};
  const view: LiveCallView = {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    bindings: (): LiveCallBindings => ({
      voice,
      expanded,
      onToggleMute: noop,
      onModeChange: noop,
      onPttChange: noop,
      onPttHotkeyChange: noop,
      onBargeIn: noop,
      onEndCall: noop,
      onExpand: noop,
      onMinimize: noop,
    }),
  };
  const change = (next: Partial<VoiceCallState>) => {
    voice = { ...voice, ...next };
    for (const listener of [...listeners]) listener();
  };
  return { view, change };
}

describe("the call screen follows the call", () => {
  let counts: RenderCounts;
  const renders = () => counts.of("LiveVoiceOverlay") + counts.of("VoicePill");

  beforeEach(() => {
    vi.useFakeTimers();
    counts = countRenders();
  });

  afterEach(() => {
    counts.stop();
    vi.useRealTimers();
  });

  it.each([
    ["the overlay", true, ".zun-voice-levels-readout"],
    ["the pill", false, ".zun-voice-pill"],
  ])("in %s a second of microphone frames redraws it about four times, and its last level shows", (_screen, expanded, shown) => {
    const { view, change } = fakeCall(expanded);
    render(<LiveCallScreen view={view} active={false} />);
    const before = document.querySelector(shown)?.outerHTML;
    counts.clear();
    for (let frame = 1; frame <= 50; frame += 1) {
      act(() => {
        change({ inputRms: frame % 2 === 0 ? 0.5 : 0.25 });
        vi.advanceTimersByTime(20);
      });
    }
    act(() => void vi.advanceTimersByTime(400));
    expect(renders()).toBeGreaterThanOrEqual(4);
    expect(renders()).toBeLessThanOrEqual(7);
    expect(document.querySelector(shown)?.outerHTML).not.toBe(before);
  });

  it("a hidden window is not redrawn for levels or the clock, and shows the last level once it is seen again", () => {
    const { view, change } = fakeCall(true);
    render(<LiveCallScreen view={view} active />);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    counts.clear();
    for (let frame = 1; frame <= 100; frame += 1) {
      act(() => {
        change({ inputRms: frame / 200 });
        vi.advanceTimersByTime(20);
      });
    }
    expect(renders()).toBe(0);
    visibility.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(renders()).toBe(1);
    expect(document.querySelector(".zun-voice-levels-readout")?.textContent).toContain("Вход: -6.0 дБ");
    visibility.mockRestore();
  });

  it("the clock's tick between two level periods keeps the level last shown", () => {
    const { view, change } = fakeCall(true);
    render(<LiveCallScreen view={view} active />);
    const readout = () => document.querySelector(".zun-voice-levels-readout")?.textContent;
    act(() => {
      change({ inputRms: 0.5 });
      vi.advanceTimersByTime(300);
    });
    const shown = readout();
    act(() => {
      vi.advanceTimersByTime(600);
      change({ inputRms: 0.05, durationSec: 1 });
      vi.advanceTimersByTime(100);
    });
    // The clock moved on; the level waits for its own period.
    expect(document.querySelector(".zun-voice-duration")?.textContent).toBe("00:01");
    expect(readout()).toBe(shown);
    act(() => void vi.advanceTimersByTime(300));
    expect(readout()).not.toBe(shown);
  });

  it.each<[string, Partial<VoiceCallState>, string]>([
    ["muted", { status: "muted", muted: true }, "Вкл. микрофон"],
    ["failed", { status: "error", error: "Нет связи" }, "Нет связи"],
    ["push-to-talk", { mode: "push-to-talk" }, "Удерживайте"],
  ])("a call that became %s shows it at once, between level frames", (_change, next, text) => {
    const { view, change } = fakeCall(true);
    render(<LiveCallScreen view={view} active={false} />);
    act(() => change({ inputRms: 0.3 }));
    act(() => change(next));
    expect(document.body.textContent).toContain(text);
  });
});
