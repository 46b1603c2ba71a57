// The sound check on the real devices: a few seconds recorded from the chosen
// microphone (its level reported as it comes), whether the echo canceller
// removes a test sound played through the chosen output, and the recording
// played back. It drives the audio engine through its commands and events
// only, as a call does, and never while the engine is taken by a call.
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../../core";
import { errorMessage } from "../errorText";
import { safeInvoke } from "../hostBridge";
import { hostInvoke, hostListen } from "../hostIpc";
import { AUDIO_CAPTURE_EVENT, AUDIO_RENDERED_EVENT } from "./liveCall";
import { base64ToPcm16, floatToPcm16, pcm16ToBase64, pcm16ToFloat } from "./pcm16";
import { WebResampler } from "./webResampler";

export const RECORD_SECONDS = 3;
const CAPTURE_RATE = 16_000;
const PLAYBACK_RATE = 24_000;
const FRAME_SAMPLES = 320;
const FRAMES_PER_SECOND = CAPTURE_RATE / FRAME_SAMPLES;
/** The engine names its device choice fixed while it runs: something else holds it. */
const ENGINE_BUSY = "stop before changing devices";
/** A chunk of played sound: short enough that the last one's report comes soon after the sound ends. */
const PLAY_CHUNK_SAMPLES = PLAYBACK_RATE / 2;
/** What the engine may take beyond a sound's length to start it and report it played. */
const ENGINE_SLACK_MS = 3_000;

// The test sound: a tone well apart from speech's fundamentals, loud enough to
// stand over a room's noise and below what startles.
const TONE_HZ = 1_000;
const TONE_AMPLITUDE = 0.3;
const TONE_SECONDS = 1.5;
/** Quiet before the tone: the room's own level, which the tone's echo is measured above. */
const BACKGROUND_FRAMES = 15;
/** After the tone: the echo's tail, which the device latency and the room carry past its end. */
const TAIL_FRAMES = 15;
/** The echo lies at least this far under the test sound: nothing of it reaches an agent. */
export const ECHO_REMOVED_DB = 30;

export const CHECK_BUSY = "Микрофон занят звонком: проверьте его, когда звонок закончится.";
export const CHECK_SILENT_ENGINE = "Микрофон не прислал звука";

/** The panel's choice; null for the system's default. */
export interface ChosenDevices {
  inputId: string | null;
  outputId: string | null;
}

export interface SoundLevel {
  /** Root mean square on a full scale of 1. */
  rms: number;
  /** The largest absolute sample on the same scale. */
  peak: number;
}

export interface EchoOutcome {
  /** How far the echo of the test sound lies under the sound itself, in dB; null when none of it was heard. */
  underToneDb: number | null;
  removed: boolean;
}

export interface MicrophoneCheckResult {
  /** 16 kHz mono, as the engine hands it on. */
  recording: Int16Array;
  level: SoundLevel;
  /** Null when the engine stopped sending sound before the test tone was heard out. */
  echo: EchoOutcome | null;
}

export type MicrophoneCheckOutcome = MicrophoneCheckResult | { error: string };

export function levelOf(samples: Int16Array): SoundLevel {
  let sum = 0;
  let peak = 0;
  for (const sample of samples) {
    sum += sample * sample;
    peak = Math.max(peak, Math.abs(sample));
  }
  const scale = 32768;
  return { rms: samples.length === 0 ? 0 : Math.sqrt(sum / samples.length) / scale, peak: peak / scale };
}

/**
 * The echo of a tone of `toneRms`, from the microphone's level in the quiet
 * before it and while it played: what rose above the room is its echo. A rise
 * under 3 dB is the room's own unevenness, not an echo.
 */
export function echoOf(backgroundRms: number, duringRms: number, toneRms: number): EchoOutcome {
  const rise = duringRms * duringRms - backgroundRms * backgroundRms;
  if (duringRms <= Math.SQRT2 * backgroundRms || rise <= 0) return { underToneDb: null, removed: true };
  const underToneDb = 20 * Math.log10(toneRms / Math.sqrt(rise));
  return { underToneDb, removed: underToneDb >= ECHO_REMOVED_DB };
}

/** 16 kHz samples as the engine plays them, at 24 kHz. */
export function to24k(samples: Int16Array): Int16Array {
  const out: number[] = [];
  new WebResampler(CAPTURE_RATE, PLAYBACK_RATE).push(pcm16ToFloat(samples), (value) => out.push(value));
  return floatToPcm16(out);
}

function testTone(): Int16Array {
  const floats = new Float32Array(Math.round(PLAYBACK_RATE * TONE_SECONDS));
  for (let i = 0; i < floats.length; i += 1) floats[i] = TONE_AMPLITUDE * Math.sin((2 * Math.PI * TONE_HZ * i) / PLAYBACK_RATE);
  return floatToPcm16(floats);
}

function concat(frames: readonly Int16Array[]): Int16Array {
  const out = new Int16Array(frames.reduce((sum, frame) => sum + frame.length, 0));
  let at = 0;
  for (const frame of frames) {
    out.set(frame, at);
    at += frame.length;
  }
  return out;
}

const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/** The engine's captured frames, counted out to whoever waits for them. */
class FrameTap {
  private readonly frames: Int16Array[] = [];
  private waiting: { count: number; done: () => void } | null = null;

  constructor(private readonly onLevel: (rms: number) => void) {}

  take(event: AudioCaptureFrameEvent): void {
    const frame = base64ToPcm16(event.pcm16Base64);
    this.frames.push(frame);
    this.onLevel(typeof event.rms === "number" ? event.rms : levelOf(frame).rms);
    if (this.waiting !== null && this.frames.length >= this.waiting.count) this.waiting.done();
  }

  /** The next `count` frames, or fewer when the engine falls silent for longer than they last and a slack. */
  async next(count: number): Promise<Int16Array[]> {
    const from = this.frames.length;
    await Promise.race([
      new Promise<void>((done) => {
        this.waiting = { count: from + count, done };
        if (this.frames.length >= from + count) done();
      }),
      sleep((count / FRAMES_PER_SECOND) * 1000 + ENGINE_SLACK_MS),
    ]);
    this.waiting = null;
    return this.frames.slice(from, from + count);
  }
}

/** Plays 24 kHz samples through the running engine; resolves once all of it was reported played (or the wait ran out). */
async function play(samples: Int16Array, label: string): Promise<void> {
  const ids = new Set<string>();
  let allPlayed: () => void = () => {};
  const played = new Promise<void>((resolve) => {
    allPlayed = resolve;
  });
  const off = await hostListen<PlaybackRendered>(AUDIO_RENDERED_EVENT, ({ payload }) => {
    if (ids.delete(payload.chunkId) && ids.size === 0) allPlayed();
  });
  try {
    for (let at = 0, n = 0; at < samples.length; at += PLAY_CHUNK_SAMPLES, n += 1) {
      const chunkId = `${label}-${n}`;
      ids.add(chunkId);
      await hostInvoke("audio_play_pcm24k", { chunkId, pcm16Base64: pcm16ToBase64(samples.subarray(at, at + PLAY_CHUNK_SAMPLES)) });
    }
    await Promise.race([played, sleep((samples.length / PLAYBACK_RATE) * 1000 + ENGINE_SLACK_MS)]);
  } finally {
    off();
  }
}

/**
 * Opens the engine on the chosen devices for `body`, and stops it after. A
 * running engine belongs to a call: its devices cannot be chosen then, and
 * the check leaves it alone.
 */
async function withEngine<T>(
  devices: ChosenDevices,
  onFrame: ((event: AudioCaptureFrameEvent) => void) | null,
  body: () => Promise<T>,
): Promise<T | { error: string }> {
  try {
    await hostInvoke("audio_select_devices", { inputId: devices.inputId, outputId: devices.outputId });
  } catch (error) {
    return { error: errorMessage(error) === ENGINE_BUSY ? CHECK_BUSY : errorMessage(error) };
  }
  const off = onFrame === null ? null : await hostListen<AudioCaptureFrameEvent>(AUDIO_CAPTURE_EVENT, ({ payload }) => onFrame(payload));
  try {
    await hostInvoke("audio_start");
    return await body();
  } catch (error) {
    return { error: errorMessage(error) };
  } finally {
    off?.();
    await safeInvoke("audio_stop");
  }
}

/**
 * Records RECORD_SECONDS from the chosen microphone, reporting each frame's
 * level, then plays the test tone through the chosen output and listens for
 * its echo in what the canceller lets through.
 */
export async function checkMicrophone(
  devices: ChosenDevices,
  progress: { onLevel: (rms: number) => void; onEchoTest: () => void },
): Promise<MicrophoneCheckOutcome> {
  const tap = new FrameTap(progress.onLevel);
  return withEngine(devices, (event) => tap.take(event), async (): Promise<MicrophoneCheckOutcome> => {
    const recorded = await tap.next(RECORD_SECONDS * FRAMES_PER_SECOND);
    if (recorded.length === 0) return { error: CHECK_SILENT_ENGINE };
    const recording = concat(recorded);
    progress.onEchoTest();
    const background = levelOf(concat(await tap.next(BACKGROUND_FRAMES))).rms;
    const tone = testTone();
    const toneFrames = Math.ceil(TONE_SECONDS * FRAMES_PER_SECOND) + TAIL_FRAMES;
    const [during] = await Promise.all([tap.next(toneFrames), play(tone, "sound-check-tone")]);
    const echo = during.length < toneFrames ? null : echoOf(background, levelOf(concat(during)).rms, levelOf(tone).rms);
    return { recording, level: levelOf(recording), echo };
  });
}

/** Plays a recording back through the chosen output. */
export async function playRecording(
  recording: Int16Array,
  devices: ChosenDevices,
): Promise<{ error: string } | null> {
  return withEngine(devices, null, async () => {
    await play(to24k(recording), "sound-check-recording");
    return null;
  });
}
