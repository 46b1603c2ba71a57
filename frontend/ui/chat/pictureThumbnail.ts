// A picture in the stream is drawn at most 240 × 180: decoded whole, a photo
// of 4000 × 4000 would hold 64 MB for a few square centimetres. Such a
// picture is decoded once, drawn small, and the whole decoded picture let go;
// the stream then shows the small copy. Only the inspector decodes it whole.
import { createObjectUrl } from "../attachmentSources";
import { drawOffPage, type LentBytes } from "./pictureCheck";
import { drawSmallCopy } from "./smallCopy";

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
 * enlarged) as a PNG of this page: on the picture thread where it can draw,
 * here otherwise; fails when the engine cannot decode it. The bytes are lent
 * to the drawing until it ends (see `drawOffPage`).
 */
export async function drawThumbnail(lent: LentBytes, mime: string): Promise<Thumbnail> {
  const scale = Math.max(1, globalThis.devicePixelRatio || 1);
  const width = THUMBNAIL_WIDTH * scale;
  const height = THUMBNAIL_HEIGHT * scale;
  const small =
    (await drawOffPage(lent, mime, width, height)) ??
    (await drawSmallCopy(
      lent.bytes,
      mime,
      width,
      height,
      (w, h) => Object.assign(document.createElement("canvas"), { width: w, height: h }),
      (canvas) => new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png")),
    ));
  return { address: createObjectUrl(small.blob), pixels: small.pixels };
}
