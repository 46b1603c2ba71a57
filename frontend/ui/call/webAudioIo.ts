// The call's sound path inside the web view, for when the native engine cannot
// start: the microphone through a script processor, resampled to 16 kHz and
// cut into 320-sample frames; the agent's 24 kHz chunks scheduled back to back.
import type { AudioCaptureFrameEvent, PlaybackRendered } from "../../core";
import { base64ToPcm16, floatToPcm16, pcm16ToBase64, pcm16ToFloat } from "./pcm16";
import { WebResampler } from "./webResampler";

export const CAPTURE_RATE = 16_000;
export const CAPTURE_FRAME = 320;
export const PLAYBACK_RATE = 24_000;
const PROCESSOR_SAMPLES = 1024;
const VOICE_RMS = 0.015;

/** What the fallback needs from the browser; tests give their own. */
export interface WebAudioEnvironment {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createContext(): AudioContext;
}

export const browserAudio: WebAudioEnvironment = {
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createContext: () => new AudioContext(),
};

export class WebAudioIo {
  private ctx: AudioContext | null = null;
  private stream: MediaStream | null = null;
  private processor: ScriptProcessorNode | null = null;
  private readonly active = new Set<AudioBufferSourceNode>();
  private end = 0;
  private generation = 0;

  constructor(private readonly environment: WebAudioEnvironment = browserAudio) {}

  async start(onFrame: (frame: AudioCaptureFrameEvent) => void): Promise<void> {
    await this.stop();
    this.generation += 1;
    const generation = this.generation;
    const stream = await this.environment.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
    });
    if (generation !== this.generation) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    try {
      const ctx = this.environment.createContext();
      this.ctx = ctx;
      const source = ctx.createMediaStreamSource(stream);
      const processor = ctx.createScriptProcessor(PROCESSOR_SAMPLES, 1, 1);
      this.processor = processor;
      const resampler = new WebResampler(ctx.sampleRate, CAPTURE_RATE);
      const frame = new Float32Array(CAPTURE_FRAME);
      let filled = 0;
      let seq = 0;
      const frameDone = (): void => {
        let power = 0;
        let peak = 0;
        for (const x of frame) {
          power += x * x;
          peak = Math.max(peak, Math.abs(x));
        }
        const rms = Math.min(1, Math.sqrt(power / CAPTURE_FRAME));
        onFrame({
          seq,
          samples: CAPTURE_FRAME,
          sampleRate: CAPTURE_RATE,
          pcm16Base64: pcm16ToBase64(floatToPcm16(frame)),
          peak: Math.min(1, peak),
          rms,
          vadActive: rms > VOICE_RMS,
        });
        seq += 1;
      };
      processor.onaudioprocess = (event) => {
        if (generation !== this.generation) return;
        resampler.push(event.inputBuffer.getChannelData(0), (x) => {
          frame[filled] = x;
          filled += 1;
          if (filled === CAPTURE_FRAME) {
            frameDone();
            filled = 0;
          }
        });
      };
      source.connect(processor);
      processor.connect(ctx.destination);
      await ctx.resume();
    } catch (error) {
      if (generation === this.generation) await this.stop();
      throw error;
    }
  }

  enqueuePcm24k(chunkId: string, pcm16Base64: string, onRendered: (report: PlaybackRendered) => void): void {
    const ctx = this.ctx;
    if (ctx === null) throw new Error("Audio is not started");
    const floats = pcm16ToFloat(base64ToPcm16(pcm16Base64));
    const buffer = ctx.createBuffer(1, floats.length, PLAYBACK_RATE);
    buffer.copyToChannel(floats, 0);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const startAt = Math.max(this.end, ctx.currentTime);
    this.end = startAt + buffer.duration;
    this.active.add(source);
    source.onended = () => {
      const playedOut = this.active.delete(source);
      source.disconnect();
      onRendered({
        chunkId,
        queuedMs: Math.max(0, Math.round((this.end - ctx.currentTime) * 1000)),
        flushed: !playedOut,
      });
    };
    source.start(startAt);
  }

  /** Stops every scheduled chunk; their reports then say flushed. */
  flushPlayback(): number {
    // Out of the set before they stop, so each end report says flushed.
    const sources = [...this.active];
    this.active.clear();
    this.end = 0;
    for (const source of sources) {
      try {
        source.stop();
      } catch {
        // Already ended.
      }
    }
    return sources.length;
  }

  async stop(): Promise<void> {
    this.generation += 1;
    this.flushPlayback();
    const processor = this.processor;
    if (processor !== null) {
      processor.onaudioprocess = null;
      processor.disconnect();
    }
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    const ctx = this.ctx;
    this.processor = null;
    this.stream = null;
    this.ctx = null;
    if (ctx !== null && ctx.state !== "closed") await ctx.close();
  }
}
