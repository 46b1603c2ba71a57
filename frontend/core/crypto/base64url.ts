// Strict unpadded base64url: every byte-valued field of the agent protocol (keys, nonces,
// MACs, ciphertext) uses it, and only the one canonical text of a byte string is accepted.
// A history page is a megabyte of it: the engine's own coder does the work where it has one
// (a loop joining strings took about half a second), else a table coder over bytes.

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

const SYMBOL_CODES = Uint8Array.from(BASE64URL_ALPHABET, (symbol) => symbol.charCodeAt(0));
const SYMBOL_VALUES = new Uint8Array(128);
for (let i = 0; i < 64; i++) SYMBOL_VALUES[SYMBOL_CODES[i]!] = i;
const ASCII = new TextDecoder();

type SymbolWriter = (bytes: Uint8Array, out: Uint8Array, at: number) => number;

/**
 * A writer of the text of bytes in `alphabet` into a byte buffer from `at`
 * (the caller makes room), answering where the text ends. Symbols go two per
 * 12 bits from a table, for texts built around large members without a
 * string per member.
 */
function symbolWriter(alphabet: string, padded: boolean): SymbolWriter {
  const codes = Uint8Array.from(alphabet, (symbol) => symbol.charCodeAt(0));
  const pairs = new Uint8Array(2 * 4096);
  for (let i = 0; i < 4096; i++) {
    pairs[2 * i] = codes[i >> 6]!;
    pairs[2 * i + 1] = codes[i & 63]!;
  }
  const PAD = 61; // "="
  return (bytes, out, at) => {
    const whole = bytes.length - (bytes.length % 3);
    let o = at;
    for (let i = 0; i < whole; i += 3, o += 4) {
      const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
      const high = 2 * (n >>> 12);
      const low = 2 * (n & 4095);
      out[o] = pairs[high]!;
      out[o + 1] = pairs[high + 1]!;
      out[o + 2] = pairs[low]!;
      out[o + 3] = pairs[low + 1]!;
    }
    if (whole < bytes.length) {
      const two = whole + 1 < bytes.length;
      const n = (bytes[whole]! << 16) | (two ? bytes[whole + 1]! << 8 : 0);
      out[o++] = codes[n >>> 18]!;
      out[o++] = codes[(n >>> 12) & 63]!;
      if (two) out[o++] = codes[(n >>> 6) & 63]!;
      else if (padded) out[o++] = PAD;
      if (padded) out[o++] = PAD;
    }
    return o;
  };
}

/** Unpadded base64url, 4 symbols per 3 bytes rounded up. */
export const writeBase64Url = symbolWriter(BASE64URL_ALPHABET, false);
/** Padded standard base64, 4 symbols per 3 bytes or part of them. */
export const writeBase64 = symbolWriter("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);

export function base64UrlEncode(bytes: Uint8Array): string {
  if (engineEncode) return engineEncode.call(bytes, { alphabet: "base64url", omitPadding: true });
  const out = new Uint8Array(4 * Math.ceil(bytes.length / 3));
  return ASCII.decode(out.subarray(0, writeBase64Url(bytes, out, 0)));
}

// The engine's coder refuses every character outside the alphabet but these,
// which it skips or takes as padding: a search for each is much cheaper than
// a pattern over a text of megabytes.
const TOLERATED_BY_ENGINE = ["=", " ", "\t", "\n", "\f", "\r"];

function onlySymbols(text: string): boolean {
  return engineDecode ? TOLERATED_BY_ENGINE.every((character) => !text.includes(character)) : SYMBOLS.test(text);
}

export function base64UrlDecode(text: string, exactLength?: number): Uint8Array {
  if (typeof text !== "string" || text.length === 0 || text.length % 4 === 1 || !onlySymbols(text)) {
    throw new Error("Invalid base64url"); // also covers "=" and white space
  }
  // Bits past the last whole byte must be zero, or two texts would give the same bytes.
  const tail = text.length % 4;
  const unused = tail === 2 ? 0x0f : tail === 3 ? 0x03 : 0;
  if ((SYMBOL_VALUES[text.charCodeAt(text.length - 1)]! & unused) !== 0) {
    throw new Error("Invalid canonical base64url");
  }
  let out: Uint8Array;
  try {
    out = engineDecode ? engineDecode(text, { alphabet: "base64url", lastChunkHandling: "loose" }) : fromSymbols(text);
  } catch {
    throw new Error("Invalid base64url");
  }
  if (exactLength !== undefined && out.length !== exactLength) {
    throw new Error(`Decoded value must be ${exactLength} bytes`);
  }
  return out;
}

// Called on text already checked to be canonical base64url.
function fromSymbols(text: string): Uint8Array {
  const out = new Uint8Array((text.length * 3) >> 2);
  const whole = text.length & ~3;
  let o = 0;
  for (let i = 0; i < whole; i += 4, o += 3) {
    const n =
      (SYMBOL_VALUES[text.charCodeAt(i)]! << 18) |
      (SYMBOL_VALUES[text.charCodeAt(i + 1)]! << 12) |
      (SYMBOL_VALUES[text.charCodeAt(i + 2)]! << 6) |
      SYMBOL_VALUES[text.charCodeAt(i + 3)]!;
    out[o] = n >>> 16;
    out[o + 1] = n >>> 8;
    out[o + 2] = n;
  }
  if (whole < text.length) {
    let n = 0;
    for (let i = whole; i < text.length; i++) n = (n << 6) | SYMBOL_VALUES[text.charCodeAt(i)]!;
    n <<= 6 * (4 - (text.length - whole));
    out[o] = n >>> 16;
    if (o + 1 < out.length) out[o + 1] = n >>> 8;
  }
  return out;
}
