// Reading a large frame (an upload chunk) without ever making it one large
// string. V8 keeps a string of more than 128 KiB in its large-object space,
// where making one costs about forty times as much per byte as a smaller
// one; an upload chunk read as text would make three (the message, the
// opened frame, its base64 member) and cap the double below the speed of the
// client it measures. The checks are those of the text path: the same
// alphabets, the canonical last symbol, valid UTF-8 around the member.
import { isUtf8 } from "node:buffer";

// Pieces are decoded as strings below the large-object size, whole groups of 4.
const PIECE = 65_536;
/** Messages from this size on are read as bytes. */
const LARGE_MESSAGE = 131_072;

const ENVELOPE_HEAD = Buffer.from('{"t":"e","n":"');
const ENVELOPE_MIDDLE = Buffer.from('","c":"');
const FRAME_END = Buffer.from('"}');
const BULK_MEMBER = Buffer.from(',"data_b64":"');
const B64URL_SYMBOLS = /^[A-Za-z0-9_-]*$/;
const B64_SYMBOLS = /^[A-Za-z0-9+/]*$/;
const B64_LAST = /^[A-Za-z0-9+/]*(?:[AEIMQUYcgkosw048]=|[AQgw]==)?$/;
const B64URL_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/**
 * Refuses base64url of `length` symbols whose last symbol carries bits past
 * the bytes (4 of them after 2 symbols of a group, 2 after 3): two texts
 * would then give the same bytes. Only that symbol can, so re-encoding the
 * whole text to compare is not needed.
 */
export function requireCanonicalEnd(lastSymbol, length) {
  const spareBits = [0, 0, 4, 2][length % 4];
  if (B64URL_ALPHABET.indexOf(lastSymbol) & ((1 << spareBits) - 1)) throw new Error("Invalid canonical base64url");
}

/** The decoded bytes of a frame read here, kept off the frame's members. */
export const BULK_BYTES = Symbol("bulk bytes");

function endsWith(bytes, tail) {
  return bytes.length >= tail.length && bytes.compare(tail, 0, tail.length, bytes.length - tail.length) === 0;
}

/** {t, n, c} of a large message in the plain envelope form, `c` as its bytes; null otherwise. */
export function envelopeOfBytes(data) {
  if (data.length < LARGE_MESSAGE || data.compare(ENVELOPE_HEAD, 0, ENVELOPE_HEAD.length, 0, ENVELOPE_HEAD.length) !== 0) {
    return null;
  }
  if (!endsWith(data, FRAME_END)) return null;
  const middle = data.indexOf(ENVELOPE_MIDDLE, ENVELOPE_HEAD.length);
  if (middle < 0) return null;
  const n = data.latin1Slice(ENVELOPE_HEAD.length, middle);
  if (!B64URL_SYMBOLS.test(n)) return null;
  const c = data.subarray(middle + ENVELOPE_MIDDLE.length, data.length - FRAME_END.length);
  return { t: "e", n, c };
}

/** Unpadded canonical base64url given as bytes, as b64urlDecode reads it as text. */
export function b64urlDecodeBytes(bytes) {
  if (bytes.length === 0 || bytes.length % 4 === 1) throw new Error("Invalid base64url");
  const out = Buffer.allocUnsafe(Math.floor((bytes.length * 3) / 4));
  let written = 0;
  for (let at = 0; at < bytes.length; at += PIECE) {
    const piece = bytes.latin1Slice(at, Math.min(bytes.length, at + PIECE));
    if (!B64URL_SYMBOLS.test(piece)) throw new Error("Invalid base64url");
    written += out.write(piece, written, "base64url");
  }
  requireCanonicalEnd(String.fromCharCode(bytes[bytes.length - 1]), bytes.length);
  return out.subarray(0, written);
}

/** Padded canonical base64 given as bytes; null where the text path must judge it. */
function b64DecodeBytes(bytes) {
  if (bytes.length % 4 !== 0) return null;
  const out = Buffer.allocUnsafe((bytes.length / 4) * 3);
  let written = 0;
  for (let at = 0; at < bytes.length; at += PIECE) {
    const last = at + PIECE >= bytes.length;
    const piece = bytes.latin1Slice(at, Math.min(bytes.length, at + PIECE));
    if (!(last ? B64_LAST : B64_SYMBOLS).test(piece)) return null;
    written += out.write(piece, written, "base64");
  }
  return out.subarray(0, written);
}

/**
 * A large opened frame whose last member is `data_b64`: the other members as
 * JSON.parse gives them, `data_b64` read when asked for, and its bytes under
 * BULK_BYTES. Null for anything else, which the text path reads.
 */
export function bulkFrameOfBytes(plaintext) {
  if (plaintext.length < LARGE_MESSAGE || !endsWith(plaintext, FRAME_END)) return null;
  const cut = plaintext.lastIndexOf(BULK_MEMBER);
  if (cut <= 0) return null;
  const head = plaintext.subarray(0, cut);
  if (!isUtf8(head)) return null;
  let frame;
  try {
    frame = JSON.parse(`${head.toString("utf8")}}`);
  } catch {
    return null;
  }
  if (typeof frame !== "object" || frame === null || Array.isArray(frame)) return null;
  const bytes = b64DecodeBytes(plaintext.subarray(cut + BULK_MEMBER.length, plaintext.length - FRAME_END.length));
  if (bytes === null) return null;
  delete frame.data_b64;  // a later member wins, as in JSON.parse
  Object.defineProperty(frame, "data_b64", { enumerable: true, configurable: true, get: () => bytes.toString("base64") });
  Object.defineProperty(frame, BULK_BYTES, { value: bytes });
  return frame;
}

/** The bytes of a frame's `data_b64`. */
export function bulkBytes(frame) {
  return frame[BULK_BYTES] ?? Buffer.from(frame.data_b64, "base64");
}
