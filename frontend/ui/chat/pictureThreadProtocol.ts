// What the page and the picture thread say to each other.
import type { PictureMeasure } from "./pictureSize";

export type PictureThreadRequest =
  /** The size check: the bytes go over and come back with the answer. */
  | { id: number; bytes: Uint8Array }
  /** A small copy of the picture within `width` × `height` device pixels, kept in proportion; the bytes come back too. */
  | { id: number; draw: Uint8Array; mime: string; width: number; height: number };

export type PictureThreadAnswer =
  | { id: number; bytes: Uint8Array; measured: PictureMeasure }
  | { id: number; bytes: Uint8Array; failure: string }
  | { id: number; bytes: Uint8Array; drawn: Blob; pixels: number }
  /** The thread cannot draw (no canvas of its own): the page draws instead. */
  | { id: number; bytes: Uint8Array; unsupported: true };
