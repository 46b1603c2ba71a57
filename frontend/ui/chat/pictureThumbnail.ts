// A picture in the stream is drawn at most 240 × 180: decoded whole, a photo
// of 4000 × 4000 would hold 64 MB for a few square centimetres. Such a
// picture is decoded once, drawn small, and the whole decoded picture let go;
// the stream then shows the small copy. Only the inspector decodes it whole.

/** The largest picture the stream shows as it is, in CSS pixels. */
export const THUMBNAIL_WIDTH = 240;
export const THUMBNAIL_HEIGHT = 180;

/** What a thumbnail holds at most on this screen. */
export function thumbnailPixels(): number {
  const scale = Math.max(1, globalThis.devicePixelRatio || 1);
  return Math.ceil(THUMBNAIL_WIDTH * scale) * Math.ceil(THUMBNAIL_HEIGHT * scale);
}

export interface Thumbnail {
  /** A page address of the small copy, to revoke when it is no longer shown. */
  address: string;
  pixels: number;
}

/**
 * The picture drawn into the thumbnail's box (kept in proportion, never
 * enlarged) as a PNG of this page; fails when the engine cannot decode it.
 */
export async function drawThumbnail(bytes: Uint8Array, mime: string): Promise<Thumbnail> {
  const whole = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
  const canvas = document.createElement("canvas");
  try {
    const scale = Math.max(1, globalThis.devicePixelRatio || 1);
    const fit = Math.min(1, (THUMBNAIL_WIDTH * scale) / whole.width, (THUMBNAIL_HEIGHT * scale) / whole.height);
    canvas.width = Math.max(1, Math.round(whole.width * fit));
    canvas.height = Math.max(1, Math.round(whole.height * fit));
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("no canvas");
    context.imageSmoothingQuality = "high";
    context.drawImage(whole, 0, 0, canvas.width, canvas.height);
    whole.close();
    const small = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (small === null) throw new Error("no thumbnail");
    return { address: URL.createObjectURL(small), pixels: canvas.width * canvas.height };
  } finally {
    whole.close();
    // The canvas's own pixels go now, not when the collector comes by.
    canvas.width = 0;
    canvas.height = 0;
  }
}
