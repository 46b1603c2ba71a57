import { describe, expect, it } from "vitest";
import { firstFrame } from "./firstFrame";
import { measurePicture } from "./pictureSize";

const u16le = (n: number) => [n & 0xff, n >> 8];
const u24le = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const u32be = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const u32le = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, n >>> 24];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const times = (count: number, part: () => number[]) => Array.from({ length: count }, part).flat();

const pngChunk = (kind: string, body: number[]) => [...u32be(body.length), ...ascii(kind), ...body, 0, 0, 0, 0];
const fctl = () => pngChunk("fcTL", [...u32be(0), ...u32be(100), ...u32be(100), ...u32be(0), ...u32be(0), 0, 1, 0, 10, 0, 0]);
const apng = Uint8Array.from([
  0x89, ...ascii("PNG\r\n\x1a\n"), ...pngChunk("IHDR", [...u32be(100), ...u32be(100), 8, 2, 0, 0, 0]),
  ...pngChunk("acTL", [...u32be(3), ...u32be(0)]), ...fctl(), ...pngChunk("IDAT", [1, 2, 3]),
  ...times(2, () => [...fctl(), ...pngChunk("fdAT", [0, 0, 0, 1, 4, 5])]), ...pngChunk("IEND", []),
]);

const gifFrame = () => [0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, ...u16le(80), ...u16le(60), 0, 2, 2, 0x4c, 0x01, 0];
const gif = Uint8Array.from([...ascii("GIF89a"), ...u16le(80), ...u16le(60), 0x80, 0, 0, ...new Array(6).fill(0), ...times(30, gifFrame), 0x3b]);

const riffChunk = (kind: string, body: number[]) => [...ascii(kind), ...u32le(body.length), ...body, ...(body.length & 1 ? [0] : [])];
const vp8l = (w: number, h: number) => {
  const bits = (w - 1) | ((h - 1) << 14);
  return riffChunk("VP8L", [0x2f, bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff, (bits >>> 24) & 0x0f]);
};
const anmf = () => riffChunk("ANMF", [...u24le(0), ...u24le(0), ...u24le(49), ...u24le(39), ...u24le(100), 0, ...vp8l(50, 40)]);
const webpBody = [...ascii("WEBP"), ...riffChunk("VP8X", [0x02, 0, 0, 0, ...u24le(49), ...u24le(39)]), ...times(12, anmf)];
const webp = Uint8Array.from([...ascii("RIFF"), ...u32le(webpBody.length), ...webpBody]);

describe("an animation cut down to its first frame", () => {
  const cases: [string, Uint8Array, number][] = [
    ["an animated PNG of 3 frames", apng, 10_000],
    ["a GIF of 30 frames", gif, 4_800],
    ["an animated WebP of 12 frames", webp, 2_000],
  ];
  it.each(cases)("%s is one frame of the same canvas", (_name, animation, framePixels) => {
    expect(measurePicture(animation).frames).toBeGreaterThan(1);
    const still = measurePicture(firstFrame(animation));
    expect([still.framePixels, still.frames]).toEqual([framePixels, 1]);
  });

  it("keeps the PNG's own picture and drops only the animation's chunks", () => {
    const kinds = (data: Uint8Array) => {
      const found: string[] = [];
      for (let at = 8; at + 8 <= data.length; at += 12 + ((data[at]! << 24) | (data[at + 1]! << 16) | (data[at + 2]! << 8) | data[at + 3]!)) {
        found.push(String.fromCharCode(...data.subarray(at + 4, at + 8)));
      }
      return found;
    };
    expect(kinds(firstFrame(apng))).toEqual(["IHDR", "IDAT", "IEND"]);
  });
});
