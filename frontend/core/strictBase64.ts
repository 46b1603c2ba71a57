// Standard base64 as peers must send it: padded, groups of four, and canonical
// (the bits after the last whole byte are zero), so one byte string has exactly
// one accepted text. Whitespace or URL-safe symbols are refused, never skipped.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const VALUES: Int8Array = (() => {
  const table = new Int8Array(128).fill(-1);
  for (let i = 0; i < ALPHABET.length; i += 1) table[ALPHABET.charCodeAt(i)] = i;
  return table;
})();

function symbolValue(text: string, index: number): number {
  const code = text.charCodeAt(index);
  return code < 128 ? (VALUES[code] ?? -1) : -1;
}

/** Number of decoded bytes, or -1 when the text is not canonical padded base64. */
function canonicalByteLength(text: string): number {
  if (text.length % 4 !== 0) return -1;
  if (text.length === 0) return 0;
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const symbols = text.length - padding;
  for (let i = 0; i < symbols; i += 1) {
    if (symbolValue(text, i) < 0) return -1;
  }
  const last = symbolValue(text, symbols - 1);
  // One padding symbol leaves 2 unused bits, two leave 4: they must be zero.
  if (padding === 1 && (last & 0x03) !== 0) return -1;
  if (padding === 2 && (last & 0x0f) !== 0) return -1;
  return (text.length / 4) * 3 - padding;
}

export function isCanonicalBase64(text: string): boolean {
  return canonicalByteLength(text) >= 0;
}

/** The bytes of a canonical padded base64 text, or null for any other text. */
export function decodeCanonicalBase64(text: string): Uint8Array | null {
  const length = canonicalByteLength(text);
  if (length < 0) return null;
  const bytes = new Uint8Array(length);
  let out = 0;
  for (let i = 0; i < text.length; i += 4) {
    const quad =
      (symbolValue(text, i) << 18) |
      (symbolValue(text, i + 1) << 12) |
      (Math.max(0, symbolValue(text, i + 2)) << 6) |
      Math.max(0, symbolValue(text, i + 3));
    if (out < length) bytes[out++] = (quad >> 16) & 0xff;
    if (out < length) bytes[out++] = (quad >> 8) & 0xff;
    if (out < length) bytes[out++] = quad & 0xff;
  }
  return bytes;
}
