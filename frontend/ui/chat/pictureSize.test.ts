import { describe, expect, it } from "vitest";
import { fitsPixelBudget, headerPixels, MAX_ICON_ENTRIES, measurePicture } from "./pictureSize";

const u16be = (n: number) => [n >> 8, n & 0xff];
const u16le = (n: number) => [n & 0xff, n >> 8];
const u24le = (n: number) => [n & 0xff, (n >> 8) & 0xff, n >> 16];
const u32be = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const u32le = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, n >>> 24];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const bytes = (...parts: number[][]) => Uint8Array.from(parts.flat());

// Headers and the structure between them only, as a hostile file would send:
// no pixel data is needed to state a size.
const pngChunk = (kind: string, body: number[]) => [...u32be(body.length), ...ascii(kind), ...body, 0, 0, 0, 0];
const ihdr = (w: number, h: number) => pngChunk("IHDR", [...u32be(w), ...u32be(h), 8, 2, 0, 0, 0]);
const fctl = (w: number, h: number, x = 0, y = 0) =>
  pngChunk("fcTL", [...u32be(0), ...u32be(w), ...u32be(h), ...u32be(x), ...u32be(y), 0, 1, 0, 10, 0, 0]);
const PNG = [0x89, ...ascii("PNG\r\n\x1a\n")];
const png = (w: number, h: number, ...more: number[][]) => bytes(PNG, ihdr(w, h), ...more, pngChunk("IEND", []));

const sof = (w: number, h: number, marker = 0xc0) => [0xff, marker, ...u16be(11), 8, ...u16be(h), ...u16be(w), 1, 1, 0x11, 0];
const jfif = [0xff, 0xd8, 0xff, 0xe0, ...u16be(16), ...ascii("JFIF\0"), 1, 1, 0, 0, 1, 0, 1, 0, 0];
// A scan header and entropy-coded bytes holding a stuffed 0xFF and a restart marker.
const scan = [0xff, 0xda, ...u16be(8), 1, 1, 0, 0, 0x3f, 0, 0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56];
const jpeg = (...parts: number[][]) => bytes(jfif, ...parts, [0xff, 0xd9]);
// An APP1 segment carrying a thumbnail's frame header, which the decoder never reads.
const exifThumbnail = (w: number, h: number) => [0xff, 0xe1, ...u16be(2 + 13), ...sof(w, h)];

const gifScreen = (w: number, h: number) => [...ascii("GIF89a"), ...u16le(w), ...u16le(h), 0x80, 0, 0, ...new Array(6).fill(0)];
const gifFrame = (w: number, h: number, x = 0, y = 0) => [0x2c, ...u16le(x), ...u16le(y), ...u16le(w), ...u16le(h), 0, 2, 2, 0x4c, 0x01, 0];
const gifComment = [0x21, 0xfe, 3, ...ascii("abc"), 0];
const gif = (...parts: number[][]) => bytes(...parts, [0x3b]);

const riff = (...chunks: number[][]) => {
  const body = [...ascii("WEBP"), ...chunks.flat()];
  return bytes(ascii("RIFF"), u32le(body.length), body);
};
const riffChunk = (kind: string, body: number[]) => [...ascii(kind), ...u32le(body.length), ...body, ...(body.length & 1 ? [0] : [])];
const vp8x = (w: number, h: number) => riffChunk("VP8X", [0x02, 0, 0, 0, ...u24le(w - 1), ...u24le(h - 1)]);
const vp8 = (w: number, h: number) => riffChunk("VP8 ", [0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, ...u16le(w), ...u16le(h)]);
const vp8l = (w: number, h: number) => {
  const bits = (w - 1) | ((h - 1) << 14);
  return riffChunk("VP8L", [0x2f, bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff, (bits >>> 24) & 0x0f]);
};
const anmf = (w: number, h: number, frame: number[], x = 0, y = 0) =>
  riffChunk("ANMF", [...u24le(x / 2), ...u24le(y / 2), ...u24le(w - 1), ...u24le(h - 1), ...u24le(100), 0, ...frame]);

const dib = (w: number, h: number) => [...u32le(40), ...u32le(w), ...u32le(h), ...u16le(1), ...u16le(32), ...new Array(24).fill(0)];
// An icon directory whose entries state `stated` sizes and point at `images`.
const icon = (entries: { stated: number; image: number[] }[], type = 1) => {
  let offset = 6 + 16 * entries.length;
  const directory = entries.map(({ stated, image }) => {
    const entry = [stated, stated, 0, 0, ...u16le(1), ...u16le(32), ...u32le(image.length), ...u32le(offset)];
    offset += image.length;
    return entry;
  });
  return bytes([0, 0, type, 0, ...u16le(entries.length)], ...directory, ...entries.map((entry) => entry.image));
};
const frames = (count: number, frame: () => number[]) => Array.from({ length: count }, frame);
const bmp = (w: number, h: number) => bytes(ascii("BM"), u32le(54), [0, 0, 0, 0], u32le(54), dib(w, h));

describe("the largest size a picture states anywhere its decoder reads one, once a frame", () => {
  // Name, file, one frame's canvas, frames drawn on it.
  const cases: [string, Uint8Array, number | null, number][] = [
    ["a PNG of 10,000 × 10,000 in a few bytes", png(10_000, 10_000), 100_000_000, 1],
    ["a PNG of 64 × 48", png(64, 48), 3_072, 1],
    ["an animated PNG whose frame is no larger than its canvas", png(64, 48, fctl(32, 24, 32, 24)), 3_072, 1],
    ["an animated PNG whose frame reaches far past its canvas", png(1, 1, fctl(1, 1), fctl(20_000, 20_000, 10, 10)), 20_010 * 20_010, 2],
    ["an animated PNG whose frame header is cut short", bytes(PNG, ihdr(1, 1), [0, 0, 0, 26, ...ascii("fcTL"), 0, 0]), null, 1],
    ["a PNG signature with no header after it", bytes(PNG), null, 1],
    ["a JPEG of 8,000 × 5,001", jpeg(sof(8_000, 5_001)), 40_008_000, 1],
    ["a progressive JPEG of 640 × 480", jpeg(sof(640, 480, 0xc2), scan), 307_200, 1],
    ["a JPEG with a second, larger frame header after its scan", jpeg(sof(16, 16), scan, sof(10_000, 10_000)), 100_000_000, 1],
    ["a JPEG whose thumbnail alone is large", jpeg(exifThumbnail(10_000, 10_000), sof(64, 48)), 3_072, 1],
    ["a JPEG leaving its height to a later marker", jpeg(sof(640, 0)), null, 1],
    ["a JPEG with no frame header", jpeg(scan), null, 1],
    ["a GIF of 640 × 480", gif(gifScreen(640, 480), gifFrame(640, 480)), 307_200, 1],
    ["a GIF whose screen is 1 × 1 and whose frame is 20,000 × 20,000", gif(gifScreen(1, 1), gifFrame(20_000, 20_000)), 400_000_000, 1],
    ["a GIF whose third frame, after an extension, is large", gif(gifScreen(8, 8), gifFrame(8, 8), gifComment, gifFrame(9_000, 9_000)), 81_000_000, 2],
    ["a GIF whose frame sits far from the origin", gif(gifScreen(10, 10), gifFrame(10, 10, 12_000, 12_000)), 12_010 * 12_010, 1],
    ["a GIF whose frame header is cut short", bytes(gifScreen(1, 1), [0x2c, 0, 0, 0, 0, 0x20]), null, 1],
    ["a lossy WebP of 320 × 200", riff(vp8(320, 200)), 64_000, 1],
    ["a lossless WebP of 16,383 × 16,383", riff(vp8l(16_383, 16_383)), 268_402_689, 1],
    ["an extended WebP of 16,383 × 16,383", riff(vp8x(16_383, 16_383)), 268_402_689, 1],
    ["an animated WebP whose frame is larger than its canvas", riff(vp8x(1, 1), anmf(1, 1, vp8l(1, 1)), anmf(9_000, 9_000, vp8l(9_000, 9_000))), 81_000_000, 2],
    ["an animated WebP whose frame's bitstream is larger than the frame", riff(vp8x(16, 16), anmf(16, 16, vp8(10_000, 10_000))), 100_000_000, 1],
    ["a WebP with no size at all", riff(riffChunk("EXIF", [1, 2, 3, 4])), null, 1],
    ["an icon of 32 × 32", icon([{ stated: 32, image: dib(32, 64) }]), 1_024, 1],
    ["an icon whose entry says 16 × 16 and whose PNG is 10,000 × 10,000", icon([{ stated: 16, image: [...png(10_000, 10_000)] }]), 100_000_000, 1],
    ["a cursor whose second entry's bitmap is large", icon([{ stated: 16, image: dib(16, 32) }, { stated: 32, image: dib(9_000, 18_000) }], 2), 81_000_000, 1],
    ["an icon whose entry points past the file", bytes([0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0], u32le(40), u32le(9_999)), null, 1],
    ["a bitmap of 100 × 100 stored top row first", bmp(100, -100), 10_000, 1],
    // Animations of small frames, each far within the limit: together they are not.
    ["an animated PNG of 200 frames of 1,000 × 1,000", png(1_000, 1_000, ...frames(200, () => fctl(1_000, 1_000))), 1_000_000, 200],
    ["a GIF of 60 frames of 240 × 180", gif(gifScreen(240, 180), ...frames(60, () => gifFrame(240, 180))), 43_200, 60],
    ["an animated WebP of 50 frames of 1,000 × 1,000", riff(vp8x(1_000, 1_000), ...frames(50, () => anmf(1_000, 1_000, vp8l(1_000, 1_000)))), 1_000_000, 50],
    ["an AVIF, which the check does not read", bytes(u32be(24), ascii("ftypavif"), new Array(12).fill(0)), null, 1],
    ["bytes that are no picture", bytes(ascii("hello, not a picture")), null, 1],
  ];
  it.each(cases)("%s", (_name, data, framePixels, frames) => {
    const measured = measurePicture(data);
    expect([measured.framePixels, measured.frames]).toEqual([framePixels, frames]);
    const pixels = framePixels === null ? null : framePixels * frames;
    expect(headerPixels(data)).toBe(pixels);
    expect(fitsPixelBudget(data)).toBe(pixels !== null && pixels <= 40_000_000);
  });
});

// Files whose structure would make a careless walk do far more than one pass
// over their bytes: directories whose entries share one picture, and floods
// of chunks, markers, blocks and sub-blocks. What bounds the check is the
// number of headers it reads, never more than the bytes it was given.
describe("a hostile container costs no more to check than its bytes", () => {
  // One part `count` times over, as one flat run of bytes.
  const repeat = (part: number[], count: number): number[] => {
    const run = new Array<number>(part.length * count);
    for (let i = 0; i < run.length; i++) run[i] = part[i % part.length]!;
    return run;
  };
  const floodedPng = (chunks: number) => [...png(16, 16, repeat(pngChunk("tEXt", []), chunks))];
  // `count` entries stating 16 × 16, all pointing at the one picture after the directory.
  const sharedIcon = (count: number, image: number[], type = 1) => {
    const offset = 6 + 16 * count;
    const entry = [16, 16, 0, 0, ...u16le(1), ...u16le(32), ...u32le(image.length), ...u32le(offset)];
    return bytes([0, 0, type, 0, ...u16le(count)], repeat(entry, count), image);
  };
  const cases: [string, Uint8Array, number | null, number][] = [
    ["an icon of 65,535 entries pointing at one PNG of 1,000 chunks", sharedIcon(65_535, floodedPng(1_000)), null, 0],
    ["a cursor of 65,535 entries pointing at one bitmap", sharedIcon(65_535, dib(16, 32), 2), null, 0],
    ["an icon of as many entries as allowed, all pointing at one PNG of 8,000 chunks", sharedIcon(MAX_ICON_ENTRIES, floodedPng(8_000)), 256, MAX_ICON_ENTRIES + 8_003],
    ["a PNG of 100,000 empty chunks", bytes(floodedPng(100_000)), 256, 100_003],
    ["a JPEG of 50,000 empty segments", jpeg(repeat([0xff, 0xfe, 0, 2], 50_000), sof(64, 48)), 3_072, 50_003],
    ["a JPEG of 100,000 fill bytes before its frame header", jpeg(repeat([0xff], 100_000), sof(64, 48)), 3_072, 100_003],
    ["a JPEG scan of 100,000 stuffed bytes", jpeg(sof(64, 48), [0xff, 0xda, ...u16be(8), 1, 1, 0, 0, 0x3f, 0], repeat([0xff, 0x00], 50_000)), 3_072, 50_005],
    ["a GIF of 50,000 comment extensions", gif(gifScreen(8, 8), repeat([0x21, 0xfe, 0], 50_000), gifFrame(8, 8)), 64, 100_004],
    ["a GIF frame of 100,000 one-byte sub-blocks", gif(gifScreen(8, 8), [0x2c, 0, 0, 0, 0, 8, 0, 8, 0, 0, 2], repeat([1, 0], 100_000), [0]), 64, 100_003],
    ["a WebP of 50,000 empty chunks", riff(repeat(riffChunk("EXIF", []), 50_000), vp8l(64, 48)), 3_072, 50_001],
  ];
  it.each(cases)("%s", (_name, data, pixels, visitedAtMost) => {
    // A clock that stands still: what is counted here is work, not time.
    const measured = measurePicture(data, () => 0);
    expect(measured.pixels).toBe(pixels);
    expect(measured.visited).toBeLessThanOrEqual(visitedAtMost);
    expect(measured.visited).toBeLessThanOrEqual(data.length);
  });

  it("gives up on a file whose check outlasts the deadline, whatever its size", () => {
    let clock = 0;
    const slow = () => (clock += 1_000);
    expect(measurePicture(bytes(floodedPng(5_000)), slow).pixels).toBeNull();
    // A picture of a few headers never reads the clock.
    expect(measurePicture(png(64, 48), slow).pixels).toBe(3_072);
  });
});
