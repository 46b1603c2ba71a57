// An animation's first frame as a file of its own. Given a whole animation,
// the engine decodes every frame, even to draw one, and keeps them; so a still
// copy is decoded from a file that holds one frame only. Called on pictures
// the size check has walked already, so their structure reads.

import { concatBytes } from "../../core/crypto/bytes";

const PNG_SIGNATURE_LENGTH = 8;
// The animation's own chunks; what is left is the picture shown where animation is not understood.
const APNG_CHUNKS = new Set(["acTL", "fcTL", "fdAT"]);

const text = (data: Uint8Array, at: number, count: number) => String.fromCharCode(...data.subarray(at, at + count));
const u32be = (data: Uint8Array, at: number) => ((data[at]! << 24) | (data[at + 1]! << 16) | (data[at + 2]! << 8) | data[at + 3]!) >>> 0;
const u32le = (data: Uint8Array, at: number) => (data[at]! | (data[at + 1]! << 8) | (data[at + 2]! << 16) | (data[at + 3]! << 24)) >>> 0;
const u24le = (data: Uint8Array, at: number) => data[at]! | (data[at + 1]! << 8) | (data[at + 2]! << 16);

// Every chunk but the animation's: the default picture alone.
function pngFirstFrame(data: Uint8Array): Uint8Array {
  const parts = [data.subarray(0, PNG_SIGNATURE_LENGTH)];
  let at = PNG_SIGNATURE_LENGTH;
  while (at + 12 <= data.length) {
    const length = u32be(data, at);
    const kind = text(data, at + 4, 4);
    const end = Math.min(data.length, at + 12 + length);
    if (!APNG_CHUNKS.has(kind)) parts.push(data.subarray(at, end));
    if (kind === "IEND") break;
    at = end;
  }
  return concatBytes(...parts);
}

const colourTableBytes = (flags: number) => (flags & 0x80 ? 3 * (1 << ((flags & 0x07) + 1)) : 0);

// The screen and its colours, the first image with what comes before it, and the trailer.
function gifFirstFrame(data: Uint8Array): Uint8Array {
  let at = 13 + colourTableBytes(data[10] ?? 0);
  const skipSubBlocks = (from: number): number => {
    let here = from;
    while (here < data.length) {
      const size = data[here]!;
      here += 1 + size;
      if (size === 0) break;
    }
    return Math.min(here, data.length);
  };
  while (at < data.length) {
    const block = data[at];
    if (block === 0x2c) {
      const end = skipSubBlocks(at + 10 + colourTableBytes(data[at + 9] ?? 0) + 1);
      return concatBytes(data.subarray(0, end), Uint8Array.of(0x3b));
    }
    if (block !== 0x21) break;
    at = skipSubBlocks(at + 2);
  }
  return data;
}

function riffChunk(kind: string, body: Uint8Array): Uint8Array {
  const head = new Uint8Array(8);
  for (let i = 0; i < 4; i++) head[i] = kind.charCodeAt(i);
  new DataView(head.buffer).setUint32(4, body.length, true);
  return body.length & 1 ? concatBytes(head, body, Uint8Array.of(0)) : concatBytes(head, body);
}

// The first frame's bitstream (and its transparency) in a file of its own, on a canvas of the frame's size.
function webpFirstFrame(data: Uint8Array): Uint8Array {
  let at = 12;
  while (at + 8 <= data.length) {
    const kind = text(data, at, 4);
    const size = u32le(data, at + 4);
    const body = at + 8;
    if (kind === "ANMF" && body + 16 <= data.length) {
      const width = 1 + u24le(data, body + 6);
      const height = 1 + u24le(data, body + 9);
      const frame = data.subarray(body + 16, Math.min(data.length, body + size));
      const hasAlpha = text(frame, 0, 4) === "ALPH";
      const header = new Uint8Array(10);
      header[0] = hasAlpha ? 0x10 : 0;
      header.set([(width - 1) & 0xff, ((width - 1) >> 8) & 0xff, (width - 1) >> 16], 4);
      header.set([(height - 1) & 0xff, ((height - 1) >> 8) & 0xff, (height - 1) >> 16], 7);
      const webp = concatBytes(new TextEncoder().encode("WEBP"), riffChunk("VP8X", header), frame);
      return riffChunk("RIFF", webp);
    }
    at = body + size + (size & 1);
  }
  return data;
}

/** The file cut down to its first frame; a file of one picture, or of a format not known here, as it is. */
export function firstFrame(data: Uint8Array): Uint8Array {
  if (text(data, 0, 4) === "\x89PNG") return pngFirstFrame(data);
  if (text(data, 0, 4) === "GIF8") return gifFirstFrame(data);
  if (text(data, 0, 4) === "RIFF" && text(data, 8, 4) === "WEBP") return webpFirstFrame(data);
  return data;
}
