import { base64ToBytes, bytesToBase64, canonicalBase64Length } from "../base64";

/** One chunk of mono signed 16-bit PCM, as captured or as played. */
export interface PcmFrame {
  sample_rate: number;
  channels: 1;
  encoding: "pcm_s16le";
  samples: Int16Array;
  /**
   * The same samples as payload text (as `encodePCM` writes it) when they
   * arrived as one, so that sending them does not write it again.
   */
  payload?: string;
}

export const PCM_FORMAT = "PCM_FORMAT";
export const MAX_PCM_TEXT = 128_000;
/** Most samples one client "live.audio" frame may carry (100 ms at 16 kHz). */
export const MAX_CAPTURE_SAMPLES = 1600;

function pcmFormatError(): Error {
  return new Error(PCM_FORMAT);
}

function checkedPayload<T>(text: string, read: (text: string) => T, size: (read: T) => number): T {
  if (typeof text !== "string" || text.length === 0 || text.length > MAX_PCM_TEXT) {
    throw pcmFormatError();
  }
  let value: T;
  try {
    value = read(text);
  } catch {
    throw pcmFormatError();
  }
  const bytes = size(value);
  if (bytes === 0 || bytes % 2 !== 0) throw pcmFormatError();
  return value;
}

/** Samples of a live audio payload: canonical padded base64 of little-endian 16-bit samples. */
export function decodePCM(text: string): Int16Array {
  const bytes = checkedPayload(text, base64ToBytes, (read) => read.length);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Int16Array(bytes.length / 2);
  for (let i = 0; i < samples.length; i += 1) samples[i] = view.getInt16(i * 2, true);
  return samples;
}

/** How many samples `decodePCM` would give for the payload, checked as it checks it, without decoding it. */
export function payloadSamples(text: string): number {
  return checkedPayload(text, canonicalBase64Length, (bytes) => bytes) / 2;
}

/**
 * Checks one outgoing captured frame by the limits a client "live.audio" must keep:
 * the given rate, mono "pcm_s16le", 1 to 1,600 signed 16-bit samples.
 */
export function validatePCM(frame: PcmFrame, sampleRate: number): void {
  const ok =
    typeof frame === "object" &&
    frame !== null &&
    frame.sample_rate === sampleRate &&
    frame.channels === 1 &&
    frame.encoding === "pcm_s16le" &&
    frame.samples instanceof Int16Array &&
    frame.samples.length >= 1 &&
    frame.samples.length <= MAX_CAPTURE_SAMPLES;
  if (!ok) throw pcmFormatError();
}

/** Payload text of samples: padded base64 of little-endian 16-bit values (the inverse of `decodePCM`). */
export function encodePCM(samples: Int16Array): string {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i += 1) view.setInt16(i * 2, samples[i] ?? 0, true);
  return bytesToBase64(bytes);
}

/** Root mean square of the samples on the 0 to 1 scale of full-scale 16-bit audio; 0 for none. */
export function pcmRms(samples: Int16Array): number {
  if (samples.length === 0) return 0;
  let power = 0;
  for (const sample of samples) power += sample * sample;
  return Math.min(1, Math.sqrt(power / samples.length) / 32768);
}
