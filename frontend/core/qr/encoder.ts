// QR Code model 2 in byte mode, versions 1 to 12, levels L and M, always mask pattern 0: equal
// input gives the identical symbol, and any standard reader decodes it.
import { rsGenerator, rsRemainder } from "./reedSolomon";
import {
  QR_ALIGNMENT_POSITIONS,
  QR_EC_BLOCKS,
  QR_EC_CODEWORDS_PER_BLOCK,
  QR_LEVEL_FORMAT_BITS,
  QR_MAX_VERSION,
  qrDataCodewords,
  qrRawCodewords,
  type QrLevel,
} from "./tables";

/** Rows from top to bottom, modules left to right, true for dark; no quiet zone. */
export type QrMatrix = readonly (readonly boolean[])[];

const UTF8_ECI_ASSIGNMENT = 26;
const MEMO_LIMIT = 16;
const memo = new Map<string, QrMatrix>();

/** Encodes a text; equal input returns the same frozen matrix without encoding it again. */
export function qrMatrix(text: string, level: QrLevel = "L"): QrMatrix {
  if (typeof text !== "string" || text.length === 0) throw new RangeError("QR payload is empty");
  if (level !== "L" && level !== "M") throw new RangeError("QR supports L or M");
  const key = `${level}${text}`;
  const known = memo.get(key);
  if (known) return known;
  const matrix = encode(text, level);
  if (memo.size >= MEMO_LIMIT) memo.delete(memo.keys().next().value as string);
  memo.set(key, matrix);
  return matrix;
}

function encode(text: string, level: QrLevel): QrMatrix {
  // TextEncoder turns a lone surrogate into U+FFFD.
  const bytes = new TextEncoder().encode(text);
  const needsDesignator = bytes.some((byte) => byte >= 0x80);
  const version = chooseVersion(bytes.length, needsDesignator, level);
  const data = dataCodewords(bytes, needsDesignator, version, level);
  const codewords = withErrorCorrection(data, version, level);
  return Object.freeze(drawSymbol(codewords, version, level).map((row) => Object.freeze(row)));
}

function chooseVersion(byteCount: number, needsDesignator: boolean, level: QrLevel): number {
  for (let version = 1; version <= QR_MAX_VERSION; version += 1) {
    const bits = (needsDesignator ? 12 : 0) + 4 + countBits(version) + 8 * byteCount;
    if (bits <= 8 * qrDataCodewords(version, level)) return version;
  }
  throw new RangeError("QR payload exceeds version 12 capacity");
}

function countBits(version: number): number {
  return version < 10 ? 8 : 16;
}

class BitWriter {
  readonly bits: number[] = [];
  put(value: number, length: number): void {
    for (let i = length - 1; i >= 0; i -= 1) this.bits.push((value >>> i) & 1);
  }
}

function dataCodewords(bytes: Uint8Array, needsDesignator: boolean, version: number, level: QrLevel): Uint8Array {
  const capacityBits = 8 * qrDataCodewords(version, level);
  const writer = new BitWriter();
  if (needsDesignator) {
    writer.put(0b0111, 4);
    writer.put(UTF8_ECI_ASSIGNMENT, 8);
  }
  writer.put(0b0100, 4);
  writer.put(bytes.length, countBits(version));
  for (const byte of bytes) writer.put(byte, 8);
  writer.put(0, Math.min(4, capacityBits - writer.bits.length));
  writer.put(0, (8 - (writer.bits.length % 8)) % 8);
  const out = new Uint8Array(capacityBits / 8);
  let index = 0;
  for (; index * 8 < writer.bits.length; index += 1) {
    let byte = 0;
    for (let bit = 0; bit < 8; bit += 1) byte = (byte << 1) | (writer.bits[index * 8 + bit] ?? 0);
    out[index] = byte;
  }
  for (let pad = 0; index < out.length; index += 1, pad += 1) out[index] = pad % 2 === 0 ? 236 : 17;
  return out;
}

function withErrorCorrection(data: Uint8Array, version: number, level: QrLevel): Uint8Array {
  const blockCount = QR_EC_BLOCKS[level][version - 1] ?? 1;
  const ecLength = QR_EC_CODEWORDS_PER_BLOCK[level][version - 1] ?? 0;
  const raw = qrRawCodewords(version);
  const shortBlocks = blockCount - (raw % blockCount);
  const shortDataLength = Math.floor(raw / blockCount) - ecLength;
  const generator = rsGenerator(ecLength);

  const dataBlocks: Uint8Array[] = [];
  const ecBlocks: Uint8Array[] = [];
  let offset = 0;
  for (let block = 0; block < blockCount; block += 1) {
    const length = shortDataLength + (block < shortBlocks ? 0 : 1);
    const blockData = data.subarray(offset, offset + length);
    offset += length;
    dataBlocks.push(blockData);
    ecBlocks.push(rsRemainder(blockData, generator));
  }

  const out: number[] = [];
  for (let i = 0; i <= shortDataLength; i += 1) {
    for (const block of dataBlocks) if (i < block.length) out.push(block[i] ?? 0);
  }
  for (let i = 0; i < ecLength; i += 1) {
    for (const block of ecBlocks) out.push(block[i] ?? 0);
  }
  return Uint8Array.from(out);
}

/** 15 format bits for the level and mask pattern 0, after the XOR with 0x5412. */
export function qrFormatBits(level: QrLevel): number {
  const data = (QR_LEVEL_FORMAT_BITS[level] << 3) | 0b000;
  let remainder = data;
  for (let i = 0; i < 10; i += 1) remainder = (remainder << 1) ^ ((remainder >>> 9) * 0x537);
  return ((data << 10) | (remainder & 0x3ff)) ^ 0x5412;
}

function versionBits(version: number): number {
  let remainder = version;
  for (let i = 0; i < 12; i += 1) remainder = (remainder << 1) ^ ((remainder >>> 11) * 0x1f25);
  return (version << 12) | (remainder & 0xfff);
}

class SymbolGrid {
  readonly dark: boolean[][];
  readonly reserved: boolean[][];
  constructor(readonly size: number) {
    this.dark = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
    this.reserved = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  }
  /** Sets a function module at column x, row y. */
  setFunction(x: number, y: number, dark: boolean): void {
    const row = this.dark[y];
    const reservedRow = this.reserved[y];
    if (!row || !reservedRow || x < 0 || x >= this.size) return;
    row[x] = dark;
    reservedRow[x] = true;
  }
  isReserved(x: number, y: number): boolean {
    return this.reserved[y]?.[x] ?? true;
  }
}

function drawSymbol(codewords: Uint8Array, version: number, level: QrLevel): boolean[][] {
  const size = 4 * version + 17;
  const grid = new SymbolGrid(size);
  drawFunctionPatterns(grid, version, level);
  placeData(grid, codewords);
  return grid.dark;
}

function drawFunctionPatterns(grid: SymbolGrid, version: number, level: QrLevel): void {
  const { size } = grid;
  for (let i = 0; i < size; i += 1) {
    grid.setFunction(6, i, i % 2 === 0);
    grid.setFunction(i, 6, i % 2 === 0);
  }
  for (const [cx, cy] of [
    [3, 3],
    [size - 4, 3],
    [3, size - 4],
  ] as const) {
    for (let dy = -4; dy <= 4; dy += 1) {
      for (let dx = -4; dx <= 4; dx += 1) {
        const distance = Math.max(Math.abs(dx), Math.abs(dy));
        grid.setFunction(cx + dx, cy + dy, distance !== 2 && distance !== 4);
      }
    }
  }
  const centres = QR_ALIGNMENT_POSITIONS[version - 1] ?? [];
  const last = centres.length - 1;
  centres.forEach((cx, i) => {
    centres.forEach((cy, j) => {
      if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
      for (let dy = -2; dy <= 2; dy += 1) {
        for (let dx = -2; dx <= 2; dx += 1) {
          grid.setFunction(cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
        }
      }
    });
  });

  const format = qrFormatBits(level);
  const bit = (value: number, i: number) => ((value >>> i) & 1) === 1;
  for (let i = 0; i <= 5; i += 1) grid.setFunction(8, i, bit(format, i));
  grid.setFunction(8, 7, bit(format, 6));
  grid.setFunction(8, 8, bit(format, 7));
  grid.setFunction(7, 8, bit(format, 8));
  for (let i = 9; i < 15; i += 1) grid.setFunction(14 - i, 8, bit(format, i));
  for (let i = 0; i < 8; i += 1) grid.setFunction(size - 1 - i, 8, bit(format, i));
  for (let i = 8; i < 15; i += 1) grid.setFunction(8, size - 15 + i, bit(format, i));
  grid.setFunction(8, size - 8, true);

  if (version >= 7) {
    const info = versionBits(version);
    for (let i = 0; i < 18; i += 1) {
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      grid.setFunction(a, b, bit(info, i));
      grid.setFunction(b, a, bit(info, i));
    }
  }
}

function placeData(grid: SymbolGrid, codewords: Uint8Array): void {
  const { size } = grid;
  const totalBits = codewords.length * 8;
  let bitIndex = 0;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let step = 0; step < size; step += 1) {
      const y = upward ? size - 1 - step : step;
      for (let j = 0; j < 2; j += 1) {
        const x = right - j;
        if (grid.isReserved(x, y)) continue;
        let dark = false;
        if (bitIndex < totalBits) {
          dark = (((codewords[bitIndex >>> 3] ?? 0) >>> (7 - (bitIndex & 7))) & 1) === 1;
          bitIndex += 1;
        }
        // Mask pattern 0.
        const row = grid.dark[y];
        if (row) row[x] = dark !== ((x + y) % 2 === 0);
      }
    }
  }
}
