// Standard padded base64 for byte arrays. The native commands and the file
// frames speak it; `btoa` only takes "binary strings", so the bytes are turned
// into one character per byte first, in slices small enough that spreading a
// slice into String.fromCharCode never overflows the call stack.
const SLICE_BYTES = 8192;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    const slice = bytes.subarray(start, start + SLICE_BYTES);
    binary += String.fromCharCode.apply(null, slice as unknown as number[]);
  }
  return btoa(binary);
}

type EngineBase64Decode = (text: string, options: { lastChunkHandling: "loose" | "strict" }) => Uint8Array;
const engineBase64Decode = (Uint8Array as unknown as { fromBase64?: EngineBase64Decode }).fromBase64;

/**
 * Lenient on padding and white space, as base64 comes in data addresses in
 * the wild; throws on any other character. The engine's own decoder where it
 * has one; else filled in place, since building the array from the text's
 * characters walks an iterator a character at a time, seconds for a picture
 * of a few megabytes.
 */
export function looseBase64ToBytes(text: string): Uint8Array {
  if (engineBase64Decode) {
    // The engine skips the white space a data address may hold: a picture's
    // megabytes are then read once, not searched for white space first. Only
    // a text it refuses is read again without every kind of white space.
    try {
      return engineBase64Decode(text, { lastChunkHandling: "loose" });
    } catch {
      return engineBase64Decode(text.replace(/\s+/g, ""), { lastChunkHandling: "loose" });
    }
  }
  const compact = /\s/.test(text) ? text.replace(/\s+/g, "") : text;
  const binary = atob(compact);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const ALPHABET_ONLY = /^[A-Za-z0-9+/]*$/;
const LAST_QUAD = /^(?:[A-Za-z0-9+/]{4}|[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)$/;
// A whole-text pattern would backtrack once per character and overflow the
// regular-expression stack on texts of a few megabytes, so the text is checked
// and decoded in slices of whole quads.
const SLICE_CHARS = 4 * SLICE_BYTES;

/** How many bytes a padded base64 text of whole quads stands for, without decoding it. */
export function base64ByteLength(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor(text.length / 4) * 3 - padding);
}

// Strict inverse of bytesToBase64: padded, no whitespace, and re-encoding the
// result must give the same text (so unused trailing bits are zero). The
// engine's own decoder where it has one (a picture's slice is megabytes): in
// strict mode it refuses the same texts, but for white space, which it skips.
// A text with white space in it is longer than its bytes: its length is not
// whole quads, or it stands for more bytes than came out. Comparing lengths
// spares a second pass over megabytes looking for white space.
export function base64ToBytes(text: string): Uint8Array {
  if (engineBase64Decode) {
    let bytes: Uint8Array;
    try {
      bytes = engineBase64Decode(text, { lastChunkHandling: "strict" });
    } catch {
      throw new Error("invalid base64");
    }
    if (text.length % 4 !== 0 || bytes.length !== base64ByteLength(text)) throw new Error("invalid base64");
    return bytes;
  }
  const length = canonicalBase64Length(text);
  const bytes = new Uint8Array(length);
  let offset = 0;
  for (let start = 0; start < text.length; start += SLICE_CHARS) {
    const binary = atob(text.slice(start, start + SLICE_CHARS));
    for (let i = 0; i < binary.length; i += 1) bytes[offset + i] = binary.charCodeAt(i);
    offset += binary.length;
  }
  return bytes;
}

/**
 * How many bytes a canonical padded base64 text stands for, checked as
 * `base64ToBytes` checks it ("invalid base64" otherwise) but without
 * decoding it: for a text whose bytes are not needed here, only its size.
 */
export function canonicalBase64Length(text: string): number {
  if (text.length % 4 !== 0) throw new Error("invalid base64");
  if (text.length === 0) return 0;
  const body = text.length - 4;
  for (let start = 0; start < body; start += SLICE_CHARS) {
    if (!ALPHABET_ONLY.test(text.slice(start, Math.min(body, start + SLICE_CHARS)))) throw new Error("invalid base64");
  }
  const last = text.slice(body);
  if (!LAST_QUAD.test(last)) throw new Error("invalid base64");
  const padding = last.endsWith("==") ? 2 : last.endsWith("=") ? 1 : 0;
  // Only the last quad can carry non-zero unused bits.
  if (padding > 0 && btoa(atob(last)) !== last) throw new Error("invalid base64");
  return (text.length / 4) * 3 - padding;
}
