import { describe, expect, it } from "vitest";
import { fitsPixelBudget, headerPixels } from "./pictureSize";

const u16be = (n: number) => [n >> 8, n & 0xff];
const u16le = (n: number) => [n & 0xff, n >> 8];
const u24le = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const u32be = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

// Headers only: nothing past what states the size, as a hostile file would send.
const png = (w: number, h: number) =>
  Uint8Array.from([0x89, ...ascii("PNG\r\n\x1a\n"), ...u32be(13), ...ascii("IHDR"), ...u32be(w), ...u32be(h), 8, 2, 0, 0, 0, 0, 0, 0, 0]);
const jpeg = (w: number, h: number) =>
  Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, ...u16be(16), ...ascii("JFIF\0"), 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xc0, ...u16be(17), 8, ...u16be(h), ...u16be(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
const gif = (w: number, h: number) => Uint8Array.from([...ascii("GIF89a"), ...u16le(w), ...u16le(h), 0, 0, 0]);
const webp = (w: number, h: number) =>
  Uint8Array.from([...ascii("RIFF"), 22, 0, 0, 0, ...ascii("WEBPVP8X"), 10, 0, 0, 0, 0, 0, 0, 0, ...u24le(w - 1), ...u24le(h - 1)]);

describe("a picture's size from its header", () => {
  const cases: [string, Uint8Array, number | null, boolean][] = [
    ["a PNG of 10,000 × 10,000 in 33 bytes", png(10_000, 10_000), 100_000_000, false],
    ["a PNG of 64 × 48", png(64, 48), 3_072, true],
    ["a JPEG just above the budget", jpeg(8_000, 5_001), 40_008_000, false],
    ["a JPEG exactly at the budget", jpeg(8_000, 5_000), 40_000_000, true],
    ["a GIF", gif(640, 480), 307_200, true],
    ["an extended WebP of 16,383 × 16,383", webp(16_383, 16_383), 268_402_689, false],
    ["bytes that are no picture", Uint8Array.from(ascii("hello, not a picture")), null, false],
    ["a PNG signature with no header after it", Uint8Array.from([0x89, ...ascii("PNG\r\n\x1a\n")]), null, false],
  ];
  it.each(cases)("%s", (_name, bytes, pixels, fits) => {
    expect(headerPixels(bytes)).toBe(pixels);
    expect(fitsPixelBudget(bytes)).toBe(fits);
  });
});
