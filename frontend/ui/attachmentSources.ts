// Reads what the composer attached into the inline base64 that a message
// frame carries. The page's content policy forbids fetching "data:" and
// "blob:" addresses, so a data address is decoded here and an object address
// is read from the Blob it was made from.

import { bytesToBase64 } from "../core/index";
import { looseBase64ToBytes } from "../core/base64";

export const INLINE_ATTACHMENT_LIMIT = 16 * 1024 * 1024;

const objectUrlBlobs = new Map<string, Blob>();

/** Makes an object address for a Blob and remembers the Blob for sending. */
export function createObjectUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  objectUrlBlobs.set(url, blob);
  return url;
}

export function revokeObjectUrl(url: string): void {
  objectUrlBlobs.delete(url);
  URL.revokeObjectURL(url);
}

export async function blobToBase64(blob: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}

/** What the person is told of a file the page cannot read. */
export const FILE_UNAVAILABLE = "Файл недоступен";

// "%XX" is one byte; any other character stands for its UTF-8 bytes.
function percentDecodedBytes(payload: string): Uint8Array {
  const encoder = new TextEncoder();
  const pieces = payload.split(/(%[0-9a-fA-F]{2})/).map((piece) =>
    /^%[0-9a-fA-F]{2}$/.test(piece) ? Uint8Array.of(parseInt(piece.slice(1), 16)) : encoder.encode(piece),
  );
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    out.set(piece, offset);
    offset += piece.length;
  }
  return out;
}

/** The bytes of a "data:" address, base64 or percent-encoded. */
export function dataUrlBytes(url: string): Uint8Array {
  const comma = url.indexOf(",");
  if (!/^data:/i.test(url) || comma < 0) throw new Error(FILE_UNAVAILABLE);
  const meta = url.slice(5, comma);
  const payload = url.slice(comma + 1);
  if (!/;base64$/i.test(meta)) return percentDecodedBytes(payload);
  try {
    return looseBase64ToBytes(payload);
  } catch {
    throw new Error(FILE_UNAVAILABLE);
  }
}

export function dataUrlToBase64(url: string): string {
  return bytesToBase64(dataUrlBytes(url));
}

export async function objectUrlToBase64(url: string): Promise<string> {
  return blobToBase64(await objectUrlBlob(url));
}

/** The Blob behind an object address of this page. */
export async function objectUrlBlob(url: string): Promise<Blob> {
  const blob = objectUrlBlobs.get(url);
  if (blob) return blob;
  try {
    const response = await fetch(url);
    return await response.blob();
  } catch {
    throw new Error(FILE_UNAVAILABLE);
  }
}
