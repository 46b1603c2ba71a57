// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../outgoing";
import { DEFAULT_WAVEFORM, SIMULATED_TICK_MS, VoiceNoteCard } from "./VoiceNoteCard";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function note(overrides: Partial<Attachment> = {}): Attachment {
  return { id: "v1", kind: "audio", name: "voice.ogg", mime: "audio/ogg", sizeBytes: 100, ...overrides };
}

function card(attachment: Attachment) {
  const view = render(<VoiceNoteCard attachment={attachment} />);
  const q = <T extends Element>(selector: string) => view.container.querySelector<T>(selector)!;
  return {
    ...view,
    play: () => q<HTMLButtonElement>(".zun-voice-play-btn"),
    wave: () => q<HTMLElement>(".zun-voice-wave"),
    duration: () => q(".zun-voice-dur").textContent,
    speed: () => q<HTMLButtonElement>(".zun-voice-speed"),
    audio: () => view.container.querySelector("audio"),
    position: () => Number(q(".zun-voice-wave").getAttribute("aria-valuenow")),
  };
}

const tick = (n = 1) =>
  act(() => {
    vi.advanceTimersByTime(SIMULATED_TICK_MS * n);
  });

describe("VoiceNoteCard without an audio address", () => {
  it("starts at rest with the default length and waveform", () => {
    const c = card(note());
    expect(c.play().getAttribute("aria-label")).toBe("Воспроизвести голосовое");
    expect(c.duration()).toBe("0:18");
    expect(c.speed().textContent).toBe("1×");
    expect(c.speed().getAttribute("title")).toBe("Скорость воспроизведения");
    expect(c.wave().getAttribute("aria-label")).toBe("Позиция воспроизведения");
    const bars = c.container.querySelectorAll<HTMLElement>(".zun-voice-bar");
    expect(bars).toHaveLength(DEFAULT_WAVEFORM.length);
    expect(bars[0]!.style.height).toBe("6px"); // round(0.24 × 26)
    expect(bars[4]!.style.height).toBe("23px"); // round(0.88 × 26)
    expect(c.audio()).toBeNull();
  });

  it("advances 0.12 / 18 per tick at rate 1 and stops after 150 ticks", async () => {
    const c = card(note());
    fireEvent.click(c.play());
    expect(c.play().getAttribute("aria-label")).toBe("Пауза");
    await tick(75);
    expect(c.position()).toBe(50);
    expect(c.duration()).toBe("0:09");
    await tick(74);
    expect(c.play().getAttribute("aria-label")).toBe("Пауза");
    expect(c.position()).toBe(99);
    await tick();
    expect(c.play().getAttribute("aria-label")).toBe("Воспроизвести голосовое");
    expect(c.position()).toBe(0);
    expect(c.duration()).toBe("0:18");
    await tick(10);
    expect(c.position()).toBe(0);
  });

  it("runs faster at a higher rate and cycles the rates", async () => {
    const c = card(note({ durationSec: 12 }));
    const labels = [c.speed().textContent];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(c.speed());
      labels.push(c.speed().textContent);
    }
    expect(labels).toEqual(["1×", "1.5×", "2×", "1×"]);
    fireEvent.click(c.speed());
    fireEvent.click(c.speed());
    fireEvent.click(c.play());
    await tick(25); // 25 × 0.12 × 2 / 12 = 0.5
    expect(c.position()).toBe(50);
  });

  it("pauses where it is and marks the played bars", async () => {
    const c = card(note({ waveform: [0.1, 0.5, 1, 0.5], durationSec: 1.2 }));
    const played = () =>
      Array.from(c.container.querySelectorAll(".zun-voice-bar"), (bar) => bar.classList.contains("is-played"));
    expect(played()).toEqual([true, false, false, false]);
    fireEvent.click(c.play());
    await tick(3); // 3 × 0.12 / 1.2 = 0.3
    expect(played()).toEqual([true, true, false, false]);
    fireEvent.click(c.play());
    await tick(5);
    expect(c.position()).toBe(30);
    expect(c.duration()).toBe("0:01");
  });

  it("seeks to the clicked fraction of the waveform, clamped", () => {
    const c = card(note());
    vi.spyOn(c.wave(), "getBoundingClientRect").mockReturnValue({ left: 100, width: 200 } as DOMRect);
    for (const [x, expected] of [[150, 25], [400, 100], [20, 0]] as const) {
      fireEvent.click(c.wave(), { clientX: x });
      expect(c.position()).toBe(expected);
    }
  });
});

describe("VoiceNoteCard with an audio address", () => {
  function withAudio() {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const c = card(note({ previewUrl: "blob:voice" }));
    const audio = c.audio()!;
    Object.defineProperty(audio, "duration", { configurable: true, value: 40 });
    return { c, audio, play, pause };
  }

  it("plays the element at the chosen rate and follows its time", async () => {
    const { c, audio, play, pause } = withAudio();
    expect(audio.getAttribute("src")).toBe("blob:voice");
    expect(audio.getAttribute("preload")).toBe("metadata");
    expect(audio.playbackRate).toBe(1);
    fireEvent.click(c.speed());
    expect(audio.playbackRate).toBe(1.5);

    await act(async () => {
      fireEvent.click(c.play());
    });
    expect(play).toHaveBeenCalledOnce();
    audio.currentTime = 10;
    fireEvent(audio, new Event("timeupdate"));
    expect(c.position()).toBe(25);
    // No simulated clock runs beside the element.
    await tick(20);
    expect(c.position()).toBe(25);

    fireEvent.click(c.play());
    expect(pause).toHaveBeenCalled();
  });

  it("moves the element on a waveform click and rests at the end", async () => {
    const { c, audio } = withAudio();
    vi.spyOn(c.wave(), "getBoundingClientRect").mockReturnValue({ left: 0, width: 100 } as DOMRect);
    fireEvent.click(c.wave(), { clientX: 75 });
    expect(audio.currentTime).toBe(30);
    await act(async () => {
      fireEvent.click(c.play());
    });
    fireEvent(audio, new Event("ended"));
    expect(c.play().getAttribute("aria-label")).toBe("Воспроизвести голосовое");
    expect(c.position()).toBe(0);
  });

  it("says it cannot be played, instead of a duration, when the file is no audio the engine can play", () => {
    const { c, audio } = withAudio();
    expect(c.duration()).toBe("0:18");
    fireEvent(audio, new Event("error"));
    expect(c.duration()).toBe("Не удаётся воспроизвести");
    expect(c.play().disabled).toBe(true);
    expect(c.container.querySelector(".zun-voice-wave")).toBeNull();
  });

  it("goes back to rest when the element refuses to start", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockRejectedValue(new Error("NotAllowedError"));
    const c = card(note({ previewUrl: "blob:voice" }));
    await act(async () => {
      fireEvent.click(c.play());
    });
    await act(async () => {});
    expect(c.play().getAttribute("aria-label")).toBe("Воспроизвести голосовое");
  });

  it("pauses the element when the card goes away", async () => {
    const { c, play, pause } = withAudio();
    await act(async () => {
      fireEvent.click(c.play());
    });
    expect(play).toHaveBeenCalledOnce();
    pause.mockClear();
    // Passive cleanups run after paint, which act flushes.
    await act(async () => c.unmount());
    expect(pause).toHaveBeenCalled();
  });
});
