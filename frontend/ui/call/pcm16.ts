// Sample conversions of the call's sound path: web audio floats to and from
// signed 16-bit PCM, and that PCM as the standard base64 of little-endian bytes.
import { bytesToBase64 } from "../../core";

export function floatToPcm16(floats: ArrayLike<number>): Int16Array {
  const out = new Int16Array(floats.length);
  for (let i = 0; i < floats.length; i += 1) {
    const value = floats[i] ?? 0;
    const clamped = Math.max(-1, Math.min(1, value));
    out[i] = Math.round(value < 0 ? clamped * 32768 : clamped * 32767);
  }
  return out;
}

export function pcm16ToFloat(samples: Int16Array): Float32Array<ArrayBuffer> {
  const out = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i += 1) {
    const v = samples[i] ?? 0;
    out[i] = v < 0 ? v / 32768 : v / 32767;
  }
  return out;
}

export function pcm16ToBase64(samples: Int16Array): string {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i += 1) view.setInt16(i * 2, samples[i] ?? 0, true);
  return bytesToBase64(bytes);
}

export function base64ToPcm16(text: string): Int16Array {
  const binary = atob(text);
  if (binary.length % 2 !== 0) throw new Error("Incomplete PCM16 sample");
  const samples = new Int16Array(binary.length / 2);
  for (let i = 0; i < samples.length; i += 1) {
    const low = binary.charCodeAt(2 * i);
    const high = binary.charCodeAt(2 * i + 1);
    samples[i] = ((high << 8) | low) << 16 >> 16;
  }
  return samples;
}
