import { describe, expect, it } from "vitest";
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../../core";
import { aecQuality, formatCallTimer, formatDb, levelFromRms, rmsToDb, voiceStatusLabel } from "./callDisplay";
import { base64ToPcm16, floatToPcm16, pcm16ToBase64, pcm16ToFloat } from "./pcm16";
import { WebAudioIo } from "./webAudioIo";
import { WebResampler } from "./webResampler";
import { FakeAudioContext, fakeAudioEnvironment } from "../../testing/call/fakeWebAudio";

describe("sample conversion", () => {
  it("maps full scale both ways and clamps", () => {
    expect([...floatToPcm16([-1, 1, 0, -2, 2, 0.5, -0.5])]).toEqual([-32768, 32767, 0, -32768, 32767, 16384, -16384]);
    expect([...pcm16ToFloat(new Int16Array([-32768, 32767, 0]))]).toEqual([-1, 1, 0]);
  });

  it("round-trips little-endian base64 and refuses half a sample", () => {
    const samples = new Int16Array([1, -2, 0x1234, -32768]);
    const text = pcm16ToBase64(samples);
    expect(text).toBe("AQD+/zQSAIA=");
    expect([...base64ToPcm16(text)]).toEqual([...samples]);
    expect(() => base64ToPcm16("AA==")).toThrow("Incomplete PCM16 sample");
    expect(() => base64ToPcm16("AAAA")).toThrow("Incomplete PCM16 sample");
  });
});

describe("WebResampler", () => {
  const run = (input: number, output: number, samples: number[][]) => {
    const resampler = new WebResampler(input, output);
    const out: number[] = [];
    for (const buffer of samples) resampler.push(buffer, (x) => out.push(x));
    return out;
  };

  it.each([
    ["48 kHz to 16 kHz keeps every third", 48000, 16000, [[0.1, 0.2, 0.3, 0.4, 0.5, 0.6]], [0.3, 0.6]],
    ["equal rates pass through", 16000, 16000, [[0.5, -0.25]], [0.5, -0.25]],
    ["upsampling interpolates across buffers", 8000, 16000, [[0.2], [0.6]], [0.2, 0.2, 0.4, 0.6]],
  ])("%s", (_name, input, output, samples, expected) => {
    const out = run(input, output, samples);
    expect(out).toHaveLength(expected.length);
    out.forEach((value, i) => expect(value).toBeCloseTo(expected[i] ?? Number.NaN, 6));
  });

  it.each([[0], [-1], [44100.5], [Number.NaN]])("refuses the rate %s", (rate) => {
    expect(() => new WebResampler(rate, 16000)).toThrow(new RangeError("Invalid rate"));
    expect(() => new WebResampler(16000, rate)).toThrow(RangeError);
  });
});

describe("display helpers", () => {
  it.each([
    [3725, "01:02:05"],
    [59.9, "00:59"],
    [0, "00:00"],
    [-5, "00:00"],
    [Number.NaN, "00:00"],
    [600, "10:00"],
  ])("formatCallTimer(%s) = %s", (seconds, text) => expect(formatCallTimer(seconds)).toBe(text));

  it("levels and decibels", () => {
    expect(rmsToDb(0.001)).toBe(-60);
    expect(rmsToDb(Number.NaN)).toBe(-60);
    expect(rmsToDb(2)).toBe(0);
    expect(rmsToDb(0.1)).toBeCloseTo(-20);
    expect(formatDb(-12.34)).toBe("-12.3 дБ");
    expect(formatDb(-60)).toBe("≤ -60 дБ");
    expect(formatDb(Number.NEGATIVE_INFINITY)).toBe("≤ -60 дБ");
    expect(levelFromRms(0.1)).toBeCloseTo(2 / 3);
    expect(levelFromRms(0)).toBe(0);
    expect(levelFromRms(1.5)).toBe(1);
  });

  it.each([
    [12, "good", "Хорошо", "12.0 дБ"],
    [15, "excellent", "Отлично", "15.0 дБ"],
    [-3, "weak", "Слабо", "0.0 дБ"],
    [Number.NaN, "weak", "Слабо", "0.0 дБ"],
  ])("aecQuality(%s)", (db, quality, label, text) => expect(aecQuality(db)).toEqual({ quality, label, text }));

  it.each([
    ["listening", false, false, "push-to-talk", "На связи"],
    ["listening", false, true, "push-to-talk", "Слушает (PTT)"],
    ["listening", false, false, "hands-free", "Слушает"],
    ["speaking", true, false, "hands-free", "Заглушён"],
    ["muted", false, false, "hands-free", "Заглушён"],
    ["connecting", false, false, "hands-free", "Подключение…"],
    ["speaking", false, false, "hands-free", "Говорит"],
    ["error", false, false, "hands-free", "Ошибка"],
    ["idle", false, false, "hands-free", "На связи"],
    ["closing", false, false, "hands-free", "На связи"],
  ])("voiceStatusLabel(%s, muted %s, held %s, %s) = %s", (status, muted, held, mode, label) =>
    expect(voiceStatusLabel(status, muted, held, mode)).toBe(label),
  );
});

describe("WebAudioIo", () => {
  it("cuts the microphone into contiguous 320-sample frames at 16 kHz", async () => {
    const env = fakeAudioEnvironment();
    const io = new WebAudioIo(env);
    const frames: AudioCaptureFrameEvent[] = [];
    await io.start((frame) => frames.push(frame));
    const ctx = env.contexts[0] as FakeAudioContext;
    for (let buffer = 0; buffer < 15; buffer += 1) ctx.processor?.feed(new Float32Array(1024).fill(0.5));
    // 15 * 1024 samples at 48 kHz are 5,120 at 16 kHz: 16 frames.
    expect(frames.map((f) => f.seq)).toEqual([...Array(16).keys()]);
    expect(frames[0]).toMatchObject({ samples: 320, sampleRate: 16000, vadActive: true });
    expect(frames[0]?.rms).toBeCloseTo(0.5);
    expect(base64ToPcm16(frames[0]?.pcm16Base64 ?? "")).toHaveLength(320);

    await io.stop();
    expect(ctx.state).toBe("closed");
    expect(env.stoppedTracks).toBe(1);
  });

  it("plays chunks back to back and reports each once, flushed or played out", async () => {
    const env = fakeAudioEnvironment();
    const io = new WebAudioIo(env);
    expect(() => io.enqueuePcm24k("early", pcm16ToBase64(new Int16Array(10)), () => {})).toThrow("Audio is not started");
    await io.start(() => {});
    const ctx = env.contexts[0] as FakeAudioContext;
    const reports: PlaybackRendered[] = [];
    io.enqueuePcm24k("a", pcm16ToBase64(new Int16Array(2400)), (r) => reports.push(r));
    io.enqueuePcm24k("b", pcm16ToBase64(new Int16Array(2400)), (r) => reports.push(r));
    expect(ctx.sources.map((s) => s.startAt)).toEqual([0, 0.1]);
    ctx.currentTime = 0.1;
    ctx.sources[0]?.end();
    expect(reports).toEqual([{ chunkId: "a", queuedMs: 100, flushed: false }]);
    expect(io.flushPlayback()).toBe(1);
    expect(reports[1]).toEqual({ chunkId: "b", queuedMs: 0, flushed: true });
  });

  it("a start overtaken by a stop gives its microphone back", async () => {
    const env = fakeAudioEnvironment({ holdMicrophone: true });
    const io = new WebAudioIo(env);
    const starting = io.start(() => {});
    await Promise.resolve();
    await io.stop();
    env.grantMicrophone();
    await starting;
    expect(env.contexts).toHaveLength(0);
    expect(env.stoppedTracks).toBe(1);
  });
});
