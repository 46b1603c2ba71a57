// How many pixels a picture would take once decoded, read from its header
// alone: a small file can describe an enormous picture, and decoding it whole
// would hold the page for seconds and hundreds of megabytes.

import { imageSize } from "image-size";

/** Pictures above this many pixels (about 160 MB once decoded) are offered as files. */
export const PICTURE_PIXEL_BUDGET = 40_000_000;

function pixelsOf(size: { width?: number; height?: number }): number {
  const { width, height } = size;
  if (width === undefined || height === undefined || !Number.isFinite(width) || !Number.isFinite(height)) return NaN;
  return width * height;
}

/** Width × height of the largest picture the header describes; null when the header cannot be read. */
export function headerPixels(bytes: Uint8Array): number | null {
  try {
    const size = imageSize(bytes);
    const pixels = Math.max(pixelsOf(size), ...(size.images ?? []).map(pixelsOf));
    return Number.isFinite(pixels) && pixels > 0 ? pixels : null;
  } catch {
    return null;
  }
}

/**
 * Whether the picture may be decoded: its header reads and states no more
 * pixels than the budget. One whose header cannot be read is not shown either,
 * since nothing then bounds what decoding it would cost.
 */
export function fitsPixelBudget(bytes: Uint8Array): boolean {
  const pixels = headerPixels(bytes);
  return pixels !== null && pixels <= PICTURE_PIXEL_BUDGET;
}
