import { expect, test } from "@playwright/test";
import { fakeMicrophoneLaunch } from "./fakeMicrophone";
import { bundleForPage } from "./pageBundle";
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../core";

// The call's web-audio fallback in a real browser, on Chromium's fake microphone.
test.use({ launchOptions: fakeMicrophoneLaunch });

interface FallbackRun {
  frames: AudioCaptureFrameEvent[];
  decodedLengths: number[];
  report: PlaybackRendered;
  flushedReport: PlaybackRendered;
  flushedCount: number;
}

test("the web-audio fallback captures 320-sample frames and reports played chunks", async ({ page }) => {
  const code = await bundleForPage(new URL("../ui/call/webAudioIo.ts", import.meta.url), "__webAudio");
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });

  const run = await page.evaluate(async (): Promise<FallbackRun> => {
    type Io = {
      start(onFrame: (frame: AudioCaptureFrameEvent) => void): Promise<void>;
      enqueuePcm24k(id: string, text: string, onRendered: (report: PlaybackRendered) => void): void;
      flushPlayback(): number;
      stop(): Promise<void>;
    };
    const module = (window as unknown as { __webAudio: { WebAudioIo: new () => Io } }).__webAudio;
    const io = new module.WebAudioIo();
    const frames: AudioCaptureFrameEvent[] = [];
    await io.start((frame) => frames.push(frame));
    await new Promise<void>((resolve) => {
      const poll = setInterval(() => {
        if (frames.length >= 25) {
          clearInterval(poll);
          resolve();
        }
      }, 20);
    });
    const silence = btoa(String.fromCharCode(...new Uint8Array(2 * 2400))); // 100 ms at 24 kHz
    const report = await new Promise<PlaybackRendered>((resolve) => io.enqueuePcm24k("played", silence, resolve));
    const long = btoa(String.fromCharCode(...new Uint8Array(2 * 48000)));
    const flushed = new Promise<PlaybackRendered>((resolve) => io.enqueuePcm24k("dropped", long, resolve));
    const flushedCount = io.flushPlayback();
    const flushedReport = await flushed;
    await io.stop();
    const decodedLengths = frames.map((f) => atob(f.pcm16Base64).length);
    return { frames: frames.slice(0, 25), decodedLengths: decodedLengths.slice(0, 25), report, flushedReport, flushedCount };
  });

  expect(run.frames.map((f) => f.seq)).toEqual([...Array(25).keys()]);
  for (const frame of run.frames) {
    expect(frame).toMatchObject({ samples: 320, sampleRate: 16000 });
    expect(frame.rms).toBeGreaterThanOrEqual(0);
    expect(frame.rms).toBeLessThanOrEqual(1);
  }
  expect(new Set(run.decodedLengths)).toEqual(new Set([640]));
  expect(run.report).toMatchObject({ chunkId: "played", flushed: false });
  expect(run.flushedCount).toBe(1);
  expect(run.flushedReport).toMatchObject({ chunkId: "dropped", flushed: true, queuedMs: 0 });
});
