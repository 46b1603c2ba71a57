// Strict unpadded base64url: every byte-valued field of the agent protocol (keys, nonces,
// MACs, ciphertext) uses it, and only the one canonical text of a byte string is accepted.
// A history page is a megabyte of it: the engine's own coder does the work where it has one
// (a loop in script took about half a second), else the older btoa/atob.

export const BASE64URL_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const SYMBOLS = /^[A-Za-z0-9_-]*$/;

interface EngineEncoder {
  toBase64?: (this: Uint8Array, options: { alphabet: "base64url"; omitPadding: boolean }) => string;
}
interface EngineDecoder {
  fromBase64?: (text: string, options: { alphabet: "base64url"; lastChunkHandling: "loose" }) => Uint8Array;
}

const engineEncode = (Uint8Array.prototype as EngineEncoder).toBase64;
const engineDecode = (Uint8Array as unknown as EngineDecoder).fromBase64;

// Two symbols for each 12 bits: half the string joins of one symbol at a time.
const SYMBOL_PAIRS: readonly string[] = Array.from(
  { length: 4096 },
  (_, i) => BASE64URL_ALPHABET.charAt(i >> 6) + BASE64URL_ALPHABET.charAt(i & 63),
);

export function base64UrlEncode(bytes: Uint8Array): string {
  if (engineEncode) return engineEncode.call(bytes, { alphabet: "base64url", omitPadding: true });
  let out = "";
  let i = 0;
  for (; i + 3 <= bytes.length; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out += SYMBOL_PAIRS[n >> 12]! + SYMBOL_PAIRS[n & 4095]!;
  }
  const rest = bytes.length - i;
  if (rest === 1) out += SYMBOL_PAIRS[bytes[i]! << 4]!;
  else if (rest === 2) {
    const n = (bytes[i]! << 10) | (bytes[i + 1]! << 2);
    out += SYMBOL_PAIRS[n >> 6]! + BASE64URL_ALPHABET.charAt(n & 63);
  }
  return out;
}

export function base64UrlDecode(text: string, exactLength?: number): Uint8Array {
  if (typeof text !== "string" || text.length === 0 || text.length % 4 === 1 || !SYMBOLS.test(text)) {
    throw new Error("Invalid base64url"); // also covers "=" and white space
  }
  // Bits past the last whole byte must be zero, or two texts would give the same bytes.
  const tail = text.length % 4;
  const unused = tail === 2 ? 0x0f : tail === 3 ? 0x03 : 0;
  if ((BASE64URL_ALPHABET.indexOf(text.charAt(text.length - 1)) & unused) !== 0) {
    throw new Error("Invalid canonical base64url");
  }
  const out = engineDecode ? engineDecode(text, { alphabet: "base64url", lastChunkHandling: "loose" }) : fromBinary(text);
  if (exactLength !== undefined && out.length !== exactLength) {
    throw new Error(`Decoded value must be ${exactLength} bytes`);
  }
  return out;
}

function fromBinary(text: string): Uint8Array {
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
  return out;
}
