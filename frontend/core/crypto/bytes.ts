// Byte helpers shared by every module that handles keys, nonces and ciphertext.

const UTF8_ENCODER = new TextEncoder();
// Without streaming, each decode starts afresh, so one decoder serves every call.
const STRICT_UTF8_DECODER = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

export function utf8Encode(text: string): Uint8Array {
  return UTF8_ENCODER.encode(text);
}

/** Decodes UTF-8 and throws on any invalid sequence instead of substituting U+FFFD. */
export function utf8DecodeStrict(bytes: Uint8Array): string {
  return STRICT_UTF8_DECODER.decode(bytes);
}

export function concatBytes(...parts: Uint8Array[]): Uint8Array {
  let total = 0;
  for (const part of parts) total += part.length;
  const out = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

/** Equal length and content; the loop never exits early so timing does not reveal where the values differ. */
export function constantTimeEqual(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= (a[i] ?? 0) ^ (b[i] ?? 0);
  return diff === 0;
}

export function isBytes(value: unknown, length?: number): value is Uint8Array {
  return value instanceof Uint8Array && (length === undefined || value.length === length);
}

/** The platform refuses more than 65,536 bytes per call, so larger requests are filled in slices. */
const RANDOM_SLICE_BYTES = 65_536;

export function randomBytes(length: number): Uint8Array {
  const out = new Uint8Array(length);
  for (let offset = 0; offset < length; offset += RANDOM_SLICE_BYTES) {
    crypto.getRandomValues(out.subarray(offset, Math.min(length, offset + RANDOM_SLICE_BYTES)));
  }
  return out;
}

export function bytesToHex(bytes: Uint8Array): string {
  let out = "";
  for (const byte of bytes) out += byte.toString(16).padStart(2, "0");
  return out;
}

type Transferable = ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };

/** The buffer `bytes` covers whole, which can be handed over or let go with it; null for a view of part of one. */
export function wholeBuffer(bytes: Uint8Array): ArrayBuffer | null {
  const buffer = bytes.buffer as ArrayBuffer;
  return bytes.byteOffset === 0 && bytes.byteLength === buffer.byteLength ? buffer : null;
}

/**
 * Gives a spent buffer's memory back now rather than at the next collection,
 * where the engine can (transferring it away detaches it): an upload spends a
 * few hundred kilobytes of buffers a chunk, and the collector would hold tens
 * of megabytes of them at a time. Only a buffer `bytes` covers whole is let
 * go, and nothing may read `bytes` after this.
 */
export function releaseBytes(bytes: Uint8Array): void {
  const buffer = wholeBuffer(bytes) as Transferable | null;
  if (buffer === null || typeof buffer.transfer !== "function") return;
  buffer.transfer(0);
}
