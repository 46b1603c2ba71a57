// How many pixels a picture would take once decoded, read from its bytes
// alone: a small file can describe an enormous picture, and decoding it whole
// would hold the page for seconds and hundreds of megabytes. A file states
// its size in more than one place (a GIF's screen and each frame, an animated
// PNG's or WebP's frames, every entry of an icon, every frame header of a
// JPEG), and the engine decodes by whichever it meets; so every one is read,
// and a picture is as large as the largest. Each walk reads a header at a
// time and skips what lies between; every header read is counted, and a file
// that would take more headers than it has bytes (an icon whose thousands of
// entries all point at one picture), or more time than the deadline, is not
// shown. History brings such a file back at every start, so its check has to
// stay as cheap as the file is small. An animation is decoded frame by frame
// onto a canvas of its full size and the engine keeps the frames it made, so
// its cost is its frames times that canvas.

/** Pictures above this many pixels (about 160 MB once decoded) are offered as files. */
export const PICTURE_PIXEL_BUDGET = 40_000_000;

/** The area frames drawn at offsets on one canvas reach together. */
class Extent {
  width = 0;
  height = 0;
  frames = 0;
  add(left: number, top: number, width: number, height: number): void {
    this.width = Math.max(this.width, left + width);
    this.height = Math.max(this.height, top + height);
  }
  get pixels(): number {
    return this.width * this.height;
  }
  /** One picture drawn on the canvas, `frames` times: none counted is a still. */
  size(): PictureSize {
    return { pixels: this.pixels, frames: Math.max(1, this.frames) };
  }
}

/** The canvas a picture is drawn on, and how many pictures are drawn on it. */
interface PictureSize {
  pixels: number;
  frames: number;
}

const still = (pixels: number): PictureSize => ({ pixels, frames: 1 });

/** Icons list a handful of sizes; a directory longer than this is not shown. */
export const MAX_ICON_ENTRIES = 256;

/** How long one check may take before its picture is offered as a file instead. */
export const PICTURE_CHECK_DEADLINE_MS = 500;

/** Thrown where a size the decoder would use cannot be read, or reading it costs too much. */
class Unreadable extends Error {}

/** Headers read so far, against at most one a byte and a deadline on a clock. */
class Meter {
  visited = 0;
  private readonly limit: number;
  private readonly deadline: number;
  constructor(
    bytes: number,
    private readonly now: () => number,
    deadlineMs: number,
  ) {
    this.limit = bytes;
    this.deadline = now() + deadlineMs;
  }
  visit(): void {
    this.visited++;
    if (this.visited > this.limit) throw new Unreadable();
    // The clock is read now and then: a small picture never reads it.
    if ((this.visited & 1023) === 0 && this.now() > this.deadline) throw new Unreadable();
  }
}

class Bytes {
  constructor(
    readonly data: Uint8Array,
    readonly meter: Meter,
  ) {}
  visit(): void {
    this.meter.visit();
  }
  get length(): number {
    return this.data.length;
  }
  has(at: number, count: number): boolean {
    return at >= 0 && at + count <= this.data.length;
  }
  private need(at: number, count: number): void {
    if (!this.has(at, count)) throw new Unreadable();
  }
  u8(at: number): number {
    this.need(at, 1);
    return this.data[at]!;
  }
  u16le(at: number): number {
    this.need(at, 2);
    return this.data[at]! | (this.data[at + 1]! << 8);
  }
  u16be(at: number): number {
    this.need(at, 2);
    return (this.data[at]! << 8) | this.data[at + 1]!;
  }
  u24le(at: number): number {
    this.need(at, 3);
    return this.data[at]! | (this.data[at + 1]! << 8) | (this.data[at + 2]! << 16);
  }
  u32le(at: number): number {
    this.need(at, 4);
    return (this.data[at]! | (this.data[at + 1]! << 8) | (this.data[at + 2]! << 16) | (this.data[at + 3]! << 24)) >>> 0;
  }
  u32be(at: number): number {
    this.need(at, 4);
    return ((this.data[at]! << 24) | (this.data[at + 1]! << 16) | (this.data[at + 2]! << 8) | this.data[at + 3]!) >>> 0;
  }
  i32le(at: number): number {
    return this.u32le(at) | 0;
  }
  startsWith(at: number, signature: readonly number[]): boolean {
    return this.has(at, signature.length) && signature.every((byte, i) => this.data[at + i] === byte);
  }
  text(at: number, count: number): string {
    return this.has(at, count) ? String.fromCharCode(...this.data.subarray(at, at + count)) : "";
  }
  slice(at: number, count: number): Bytes {
    this.need(at, count);
    return new Bytes(this.data.subarray(at, at + count), this.meter);
  }
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// The header, then every animation frame: offsets and sizes on the canvas.
function pngPixels(bytes: Bytes): PictureSize {
  const extent = new Extent();
  let at = PNG_SIGNATURE.length;
  if (bytes.text(at + 4, 4) !== "IHDR") throw new Unreadable();
  while (bytes.has(at, 8)) {
    bytes.visit();
    const length = bytes.u32be(at);
    const kind = bytes.text(at + 4, 4);
    const body = at + 8;
    if (kind === "IHDR") extent.add(0, 0, bytes.u32be(body), bytes.u32be(body + 4));
    else if (kind === "fcTL") {
      extent.add(bytes.u32be(body + 12), bytes.u32be(body + 16), bytes.u32be(body + 4), bytes.u32be(body + 8));
      extent.frames++;
    } else if (kind === "IEND") break;
    at = body + length + 4;
  }
  return extent.size();
}

const SOF_MARKERS = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);
const JPEG_END = 0xd9;
const JPEG_SCAN = 0xda;
const standalone = (marker: number) => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);

// Every frame header, also those after a scan: the entropy-coded data after
// a scan header runs to the next marker that is neither a stuffed zero nor a
// restart.
function jpegPixels(bytes: Bytes): PictureSize {
  let largest = 0;
  let frames = 0;
  let at = 2;
  while (bytes.has(at, 2)) {
    bytes.visit();
    if (bytes.u8(at) !== 0xff) throw new Unreadable();
    let marker = bytes.u8(at + 1);
    while (marker === 0xff && bytes.has(at + 2, 1)) {
      bytes.visit();
      marker = bytes.u8(++at + 1);
    }
    at += 2;
    if (marker === JPEG_END) break;
    if (standalone(marker)) continue;
    if (!bytes.has(at, 2)) break;
    const length = bytes.u16be(at);
    if (SOF_MARKERS.has(marker)) {
      const height = bytes.u16be(at + 3);
      const width = bytes.u16be(at + 5);
      // A height of 0 is left to a later marker, which the decoder does not read.
      if (height === 0 || width === 0) throw new Unreadable();
      largest = Math.max(largest, width * height);
      frames++;
    }
    at += length;
    if (marker === JPEG_SCAN) {
      for (at = bytes.data.indexOf(0xff, at); at !== -1 && bytes.has(at, 2); at = bytes.data.indexOf(0xff, at + 1)) {
        bytes.visit();
        const next = bytes.data[at + 1]!;
        if (next !== 0 && next !== 0xff && !standalone(next)) break;
      }
      if (at === -1) break;
    }
  }
  if (frames === 0) throw new Unreadable();
  // A JPEG's frame headers describe one picture, never an animation.
  return still(largest);
}

const GIF_IMAGE = 0x2c;
const GIF_EXTENSION = 0x21;

function colourTableBytes(flags: number): number {
  return flags & 0x80 ? 3 * (1 << ((flags & 0x07) + 1)) : 0;
}

// The logical screen, then every frame's place on it; a frame reaching past
// the screen makes the decoder's canvas larger.
function gifPixels(bytes: Bytes): PictureSize {
  const extent = new Extent();
  extent.add(0, 0, bytes.u16le(6), bytes.u16le(8));
  let at = 13 + colourTableBytes(bytes.u8(10));
  const skipSubBlocks = (from: number): number => {
    let here = from;
    while (bytes.has(here, 1)) {
      bytes.visit();
      const size = bytes.u8(here);
      here += 1 + size;
      if (size === 0) break;
    }
    return here;
  };
  while (bytes.has(at, 1)) {
    bytes.visit();
    const block = bytes.u8(at);
    if (block === GIF_IMAGE) {
      extent.add(bytes.u16le(at + 1), bytes.u16le(at + 3), bytes.u16le(at + 5), bytes.u16le(at + 7));
      extent.frames++;
      at = skipSubBlocks(at + 10 + colourTableBytes(bytes.u8(at + 9)) + 1);
    } else if (block === GIF_EXTENSION) {
      at = skipSubBlocks(at + 2);
    } else {
      // The trailer, or a byte the decoder stops at.
      break;
    }
  }
  return extent.size();
}

// Every chunk from `at` to `end`, each with its four-letter kind and body.
function forEachRiffChunk(bytes: Bytes, at: number, end: number, visit: (kind: string, body: number, size: number) => void): void {
  let here = at;
  while (here + 8 <= end && bytes.has(here, 8)) {
    bytes.visit();
    const size = bytes.u32le(here + 4);
    visit(bytes.text(here, 4), here + 8, size);
    here += 8 + size + (size & 1);
  }
}

// One frame's bitstream: a lossy key frame or a lossless header.
function webpBitstreamSize(bytes: Bytes, kind: string, body: number): { width: number; height: number } | null {
  if (kind === "VP8 ") {
    if (!bytes.startsWith(body + 3, [0x9d, 0x01, 0x2a])) throw new Unreadable();
    return { width: bytes.u16le(body + 6) & 0x3fff, height: bytes.u16le(body + 8) & 0x3fff };
  }
  if (kind === "VP8L") {
    if (bytes.u8(body) !== 0x2f) throw new Unreadable();
    const b1 = bytes.u8(body + 1);
    const b2 = bytes.u8(body + 2);
    const b3 = bytes.u8(body + 3);
    const b4 = bytes.u8(body + 4);
    return { width: 1 + (((b2 & 0x3f) << 8) | b1), height: 1 + (((b4 & 0x0f) << 10) | (b3 << 2) | ((b2 & 0xc0) >> 6)) };
  }
  return null;
}

// The canvas, every animation frame at its offset, and every bitstream's own size.
function webpPixels(bytes: Bytes): PictureSize {
  const extent = new Extent();
  let sized = false;
  const addBitstream = (kind: string, body: number, left: number, top: number) => {
    const size = webpBitstreamSize(bytes, kind, body);
    if (size === null) return;
    extent.add(left, top, size.width, size.height);
    sized = true;
  };
  forEachRiffChunk(bytes, 12, bytes.length, (kind, body, size) => {
    if (kind === "VP8X") {
      extent.add(0, 0, 1 + bytes.u24le(body + 4), 1 + bytes.u24le(body + 7));
      sized = true;
    } else if (kind === "ANMF") {
      const left = 2 * bytes.u24le(body);
      const top = 2 * bytes.u24le(body + 3);
      extent.add(left, top, 1 + bytes.u24le(body + 6), 1 + bytes.u24le(body + 9));
      extent.frames++;
      forEachRiffChunk(bytes, body + 16, body + size, (inner, innerBody) => addBitstream(inner, innerBody, left, top));
    } else {
      addBitstream(kind, body, 0, 0);
    }
  });
  if (!sized) throw new Unreadable();
  return extent.size();
}

// A device-independent bitmap's header: an old core header with 16-bit
// sizes, or a newer one with signed 32-bit sizes (a negative height is a
// picture stored top row first). In an icon the height counts the picture
// and its mask, twice the rows drawn.
function dibPixels(bytes: Bytes, at: number, rowsPerPicture = 1): number {
  const headerSize = bytes.u32le(at);
  if (headerSize === 12) return bytes.u16le(at + 4) * Math.ceil(bytes.u16le(at + 6) / rowsPerPicture);
  if (headerSize < 16) throw new Unreadable();
  return Math.abs(bytes.i32le(at + 4)) * Math.ceil(Math.abs(bytes.i32le(at + 8)) / rowsPerPicture);
}

// Every entry of the directory, and the picture it points at (a PNG or a
// bitmap whose own header may say another size); the decoder picks one.
// Entries may share a picture: each place is read once, as far as the
// longest entry pointing there reaches.
function iconPixels(bytes: Bytes): PictureSize {
  const count = bytes.u16le(4);
  if (count === 0 || count > MAX_ICON_ENTRIES) throw new Unreadable();
  let largest = 0;
  const reach = new Map<number, number>();
  for (let index = 0; index < count; index++) {
    bytes.visit();
    const entry = 6 + 16 * index;
    largest = Math.max(largest, (bytes.u8(entry) || 256) * (bytes.u8(entry + 1) || 256));
    const size = bytes.u32le(entry + 8);
    const offset = bytes.u32le(entry + 12);
    if (offset >= bytes.length) throw new Unreadable();
    reach.set(offset, Math.max(reach.get(offset) ?? 0, Math.min(size, bytes.length - offset)));
  }
  for (const [offset, size] of reach) {
    const image = bytes.slice(offset, size);
    // The decoder draws an entry's PNG as a still, whatever animation it describes.
    largest = Math.max(largest, image.startsWith(0, PNG_SIGNATURE) ? pngPixels(image).pixels : dibPixels(image, 0, 2));
  }
  return still(largest);
}

function bmpPixels(bytes: Bytes): PictureSize {
  return still(dibPixels(bytes, 14));
}

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

// The formats the check knows, by their first bytes; any other is not shown.
const FORMATS: readonly { matches: (bytes: Bytes) => boolean; pixels: (bytes: Bytes) => PictureSize }[] = [
  { matches: (b) => b.startsWith(0, PNG_SIGNATURE), pixels: pngPixels },
  { matches: (b) => b.startsWith(0, [0xff, 0xd8, 0xff]), pixels: jpegPixels },
  { matches: (b) => b.startsWith(0, ascii("GIF87a")) || b.startsWith(0, ascii("GIF89a")), pixels: gifPixels },
  { matches: (b) => b.startsWith(0, ascii("RIFF")) && b.startsWith(8, ascii("WEBP")), pixels: webpPixels },
  { matches: (b) => b.startsWith(0, [0, 0, 1, 0]) || b.startsWith(0, [0, 0, 2, 0]), pixels: iconPixels },
  { matches: (b) => b.startsWith(0, ascii("BM")), pixels: bmpPixels },
];

export interface PictureMeasure {
  /** Pixels of every frame decoded (frames × one frame), or null when that cannot be told. */
  pixels: number | null;
  /** Width × height of one frame: the canvas a still copy is drawn from; null as `pixels`. */
  framePixels: number | null;
  /** Pictures the file draws one after another on that canvas (1 for a still). */
  frames: number;
  /** Headers, chunks, markers and entries read to tell it. */
  visited: number;
}

/**
 * What decoding the picture takes: every frame of the largest canvas the
 * file describes anywhere the decoder reads a size, with what reading it
 * took; null when one of those sizes cannot be read, reading them would cost
 * more than the file's length or the deadline allows, or the format is not
 * one the check knows.
 */
export function measurePicture(data: Uint8Array, now: () => number = () => performance.now()): PictureMeasure {
  const meter = new Meter(data.length, now, PICTURE_CHECK_DEADLINE_MS);
  const bytes = new Bytes(data, meter);
  const format = FORMATS.find((candidate) => candidate.matches(bytes));
  const unreadable = { pixels: null, framePixels: null, frames: 1, visited: meter.visited };
  if (format === undefined) return unreadable;
  try {
    const { pixels, frames } = format.pixels(bytes);
    if (!Number.isFinite(pixels) || pixels <= 0) return { ...unreadable, visited: meter.visited };
    return { pixels: pixels * frames, framePixels: pixels, frames, visited: meter.visited };
  } catch (error) {
    if (error instanceof Unreadable) return { ...unreadable, visited: meter.visited };
    throw error;
  }
}

/** Pixels decoding every frame of the picture takes, or null when that cannot be told. */
export function headerPixels(data: Uint8Array): number | null {
  return measurePicture(data).pixels;
}

/**
 * Whether the picture may be decoded whole: every size it states reads and
 * its frames together do not exceed the budget. One that cannot be read is not shown either, since
 * nothing then bounds what decoding it would cost.
 */
export function fitsPixelBudget(bytes: Uint8Array): boolean {
  const pixels = headerPixels(bytes);
  return pixels !== null && pixels <= PICTURE_PIXEL_BUDGET;
}
