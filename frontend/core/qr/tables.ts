// Symbol tables for versions 1 to 12 at error-correction levels L and M.

export type QrLevel = "L" | "M";

export const QR_MAX_VERSION = 12;

/** Indexed by version − 1. */
export const QR_EC_CODEWORDS_PER_BLOCK: Readonly<Record<QrLevel, readonly number[]>> = {
  L: [7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24],
  M: [10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22],
};

export const QR_EC_BLOCKS: Readonly<Record<QrLevel, readonly number[]>> = {
  L: [1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4],
  M: [1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8],
};

/** Alignment-pattern centre coordinates, indexed by version − 1. */
export const QR_ALIGNMENT_POSITIONS: readonly (readonly number[])[] = [
  [],
  [6, 18],
  [6, 22],
  [6, 26],
  [6, 30],
  [6, 34],
  [6, 22, 38],
  [6, 24, 42],
  [6, 26, 46],
  [6, 28, 50],
  [6, 30, 54],
  [6, 32, 58],
];

/** Two bits naming the level inside the format information. */
export const QR_LEVEL_FORMAT_BITS: Readonly<Record<QrLevel, number>> = { L: 0b01, M: 0b00 };

export function qrRawCodewords(version: number): number {
  let modules = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const a = Math.floor(version / 7) + 2;
    modules -= (25 * a - 10) * a - 55;
    if (version >= 7) modules -= 36;
  }
  return Math.floor(modules / 8);
}

export function qrDataCodewords(version: number, level: QrLevel): number {
  const index = version - 1;
  return qrRawCodewords(version) - (QR_EC_CODEWORDS_PER_BLOCK[level][index] ?? 0) * (QR_EC_BLOCKS[level][index] ?? 0);
}
