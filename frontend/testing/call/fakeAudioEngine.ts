// The native audio engine as the page sees it through the fake shell: its
// commands answered and its capture and playback events sent.
import { AUDIO_CAPTURE_EVENT, AUDIO_RENDERED_EVENT } from "../../ui/call/liveCall";
import { levelOf } from "../../ui/call/microphoneCheck";
import { pcm16ToBase64 } from "../../ui/call/pcm16";
import { type FakeShell, installFakeShell } from "../fakeShell";

/**
 * The engine as the page sees it: while started it sends a frame of the
 * microphone every millisecond, into which the sound it plays leaks back
 * at `leak` of its level; played chunks are reported a little later.
 */
export function fakeAudioEngine(options: { leak: number; speech: number; busy?: boolean }): { shell: FakeShell; played: number[] } {
  const shell = installFakeShell();
  const played: number[] = [];
  let sending: ReturnType<typeof setInterval> | null = null;
  let playing: Int16Array[] = [];
  let seq = 0;
  const frame = (): void => {
    const echo = playing.shift();
    const samples = new Int16Array(320).map((_, i) => Math.round(options.speech * 32767 * Math.sin(i / 3)) + Math.round((echo?.[i] ?? 0) * options.leak));
    const rms = levelOf(samples).rms;
    shell.emit(AUDIO_CAPTURE_EVENT, { pcm16Base64: pcm16ToBase64(samples), sampleRate: 16000, samples: 320, rms, peak: rms, vadActive: true, seq: seq++ });
  };
  shell.answer("audio_select_devices", options.busy ? { error: "stop before changing devices" } : { result: null });
  shell.answer("audio_start", () => {
    sending ??= setInterval(frame, 1);
    return null;
  });
  shell.answer("audio_stop", () => {
    if (sending !== null) clearInterval(sending);
    sending = null;
    return null;
  });
  shell.answer("audio_play_pcm24k", (args) => {
    const { chunkId, pcm16Base64 } = args as { chunkId: string; pcm16Base64: string };
    const samples = Int16Array.from(atob(pcm16Base64).match(/[\s\S]{2}/g) ?? [], (pair) => ((pair.charCodeAt(1) << 8) | pair.charCodeAt(0)) << 16 >> 16);
    played.push(samples.length);
    // At 16 kHz, frame by frame, as the microphone would hear it.
    for (let at = 0; at < samples.length; at += 480) playing.push(samples.subarray(at, at + 480).filter((_, i) => i % 3 !== 2));
    setTimeout(() => shell.emit(AUDIO_RENDERED_EVENT, { chunkId, queuedMs: 0, flushed: false }), 5);
    return samples.length;
  });
  return { shell, played };
}

