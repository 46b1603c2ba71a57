// Frame factories shared by the live protocol tests.
import type { LiveReadyFrame, LiveServerAudioFrame } from "./frames";

export function pcmText(sampleCount: number, fill = 1): string {
  const samples = new Int16Array(sampleCount).fill(fill);
  return Buffer.from(samples.buffer).toString("base64");
}

export const HEADER = { v: 1 as const, live_session_id: "s1", connection_epoch: 1 };

export function readyFrame(overrides: Partial<LiveReadyFrame> = {}): LiveReadyFrame {
  return {
    t: "live.ready",
    ...HEADER,
    request_id: "req-1",
    conversation_id: "conv-1",
    model: "voice-model",
    context_revision: 0,
    input_format: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
    output_format: { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" },
    ...overrides,
  };
}

export function agentAudio(
  seq: number,
  sampleOffset: number,
  sampleCount: number,
  overrides: Partial<LiveServerAudioFrame> = {},
): LiveServerAudioFrame {
  return {
    t: "live.audio",
    ...HEADER,
    generation_epoch: 1,
    response_id: "r1",
    seq,
    sample_offset: sampleOffset,
    sample_end: sampleOffset + sampleCount,
    sample_rate: 24000,
    encoding: "pcm_s16le",
    data_b64: pcmText(sampleCount),
    ...overrides,
  };
}
