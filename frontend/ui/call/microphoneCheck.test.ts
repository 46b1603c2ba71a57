// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { fakeAudioEngine } from "../../testing/call/fakeAudioEngine";
import { type FakeShell, removeFakeShell } from "../../testing/fakeShell";
import { CHECK_BUSY, checkMicrophone, echoOf, levelOf, playRecording, RECORD_SECONDS, to24k } from "./microphoneCheck";

afterEach(() => removeFakeShell());

describe("the echo of the test sound", () => {
  it.each<[string, number, number, number | null, boolean]>([
    ["nothing over the room", 0.01, 0.012, null, true],
    ["a rise the room makes by itself", 0.01, 0.014, null, true],
    ["a faint echo, 40 dB under the sound", 0.0005, Math.hypot(0.0005, 0.00212), 40, true],
    ["the sound barely touched, 3 dB under it", 0.001, Math.hypot(0.001, 0.15), 3, false],
  ])("%s", (_case, background, during, underToneDb, removed) => {
    const echo = echoOf(background, during, 0.212);
    expect(echo.removed).toBe(removed);
    if (underToneDb === null) expect(echo.underToneDb).toBeNull();
    else expect(echo.underToneDb).toBeCloseTo(underToneDb, 0);
  });
});

it("measures a recording on a full scale of 1 and plays it at the engine's rate", () => {
  const level = levelOf(Int16Array.from([16384, -16384, 16384, -32768]));
  expect(level.peak).toBe(1);
  expect(level.rms).toBeCloseTo(Math.sqrt((3 * 0.25 + 1) / 4));
  expect(to24k(new Int16Array(320)).length).toBe(480);
});

const DEFAULTS = { inputId: null, outputId: null };
const commands = (shell: FakeShell) => shell.calls.map((call) => call.command).filter((command) => command.startsWith("audio_"));

// The fake engine sends its frames on a timer, which a loaded machine slows.
describe("the check of the real microphone", { timeout: 60_000 }, () => {
  it("records from the chosen devices with its level as it comes, hears the test sound's echo, and stops the engine", async () => {
    const { shell } = fakeAudioEngine({ leak: 1, speech: 0.1 });
    const levels: number[] = [];
    let echoTest = 0;
    const outcome = await checkMicrophone({ inputId: "in:tone:0", outputId: null }, { onLevel: (rms) => levels.push(rms), onEchoTest: () => (echoTest += 1) });
    if ("error" in outcome) throw new Error(outcome.error);
    expect(shell.calls.find((call) => call.command === "audio_select_devices")?.args).toEqual({ inputId: "in:tone:0", outputId: null });
    expect(outcome.recording.length).toBe(RECORD_SECONDS * 16000);
    expect(outcome.level.rms).toBeCloseTo(0.1 / Math.SQRT2, 2);
    expect(levels.length).toBeGreaterThanOrEqual(RECORD_SECONDS * 50);
    expect(echoTest).toBe(1);
    // All of the sound came back: the canceller removed nothing.
    expect(outcome.echo?.removed).toBe(false);
    expect(commands(shell).at(-1)).toBe("audio_stop");
  });

  it("finds no echo where none comes back", async () => {
    fakeAudioEngine({ leak: 0, speech: 0.05 });
    const outcome = await checkMicrophone(DEFAULTS, { onLevel: () => {}, onEchoTest: () => {} });
    expect(outcome).toMatchObject({ echo: { underToneDb: null, removed: true } });
  });

  it("leaves an engine that a call holds alone", async () => {
    const { shell } = fakeAudioEngine({ leak: 0, speech: 0.05, busy: true });
    expect(await checkMicrophone(DEFAULTS, { onLevel: () => {}, onEchoTest: () => {} })).toEqual({ error: CHECK_BUSY });
    expect(commands(shell)).toEqual(["audio_select_devices"]);
  });

  it("plays a recording back whole at 24 kHz and stops once it was played", async () => {
    const { shell, played } = fakeAudioEngine({ leak: 0, speech: 0 });
    expect(await playRecording(new Int16Array(16000 * RECORD_SECONDS), DEFAULTS)).toBeNull();
    expect(played.reduce((sum, n) => sum + n, 0)).toBe(24000 * RECORD_SECONDS);
    expect(commands(shell)).toEqual(["audio_select_devices", "audio_start", ...played.map(() => "audio_play_pcm24k"), "audio_stop"]);
  });
});
