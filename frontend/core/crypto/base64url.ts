// Strict unpadded base64url: every byte-valued field of the agent protocol (keys, nonces,
// MACs, ciphertext) uses it, and only the one canonical text of a byte string is accepted.

export const BASE64URL_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const SYMBOL_VALUE: Int8Array = (() => {
  const table = new Int8Array(128).fill(-1);
  for (let i = 0; i < BASE64URL_ALPHABET.length; i += 1) table[BASE64URL_ALPHABET.charCodeAt(i)] = i;
  return table;
})();

export function base64UrlEncode(bytes: Uint8Array): string {
  let out = "";
  let i = 0;
  for (; i + 3 <= bytes.length; i += 3) {
    const n = ((bytes[i] ?? 0) << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    out += symbol(n >> 18) + symbol(n >> 12) + symbol(n >> 6) + symbol(n);
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = (bytes[i] ?? 0) << 16;
    out += symbol(n >> 18) + symbol(n >> 12);
  } else if (rest === 2) {
    const n = ((bytes[i] ?? 0) << 16) | ((bytes[i + 1] ?? 0) << 8);
    out += symbol(n >> 18) + symbol(n >> 12) + symbol(n >> 6);
  }
  return out;
}

export function base64UrlDecode(text: string, exactLength?: number): Uint8Array {
  if (typeof text !== "string" || text.length === 0 || text.length % 4 === 1) {
    throw new Error("Invalid base64url");
  }
  const values = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    const value = code < 128 ? (SYMBOL_VALUE[code] ?? -1) : -1;
    if (value < 0) throw new Error("Invalid base64url"); // also covers "="
    values[i] = value;
  }
  const out = new Uint8Array(Math.floor((text.length * 6) / 8));
  let buffer = 0;
  let bits = 0;
  let offset = 0;
  for (const value of values) {
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[offset] = (buffer >> bits) & 0xff;
      offset += 1;
    }
  }
  const leftover = buffer & ((1 << bits) - 1);
  if (leftover !== 0 || base64UrlEncode(out) !== text) throw new Error("Invalid canonical base64url");
  if (exactLength !== undefined && out.length !== exactLength) {
    throw new Error(`Decoded value must be ${exactLength} bytes`);
  }
  return out;
}

function symbol(sixBits: number): string {
  return BASE64URL_ALPHABET.charAt(sixBits & 63);
}
