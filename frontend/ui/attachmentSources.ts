// Reads what the composer attached into the inline base64 that a message
// frame carries. The page's content policy forbids fetching "data:" and
// "blob:" addresses, so a data address is decoded here and an object address
// is read from the Blob it was made from.

import { bytesToBase64 } from "../core/index";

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

export function dataUrlToBase64(url: string): string {
  const comma = url.indexOf(",");
  if (comma < 0) throw new Error("Файл недоступен");
  const meta = url.slice(5, comma);
  const payload = url.slice(comma + 1);
  if (/;base64$/i.test(meta)) return payload.replace(/\s+/g, "");
  let decoded: string;
  try {
    decoded = decodeURIComponent(payload);
  } catch {
    throw new Error("Файл недоступен");
  }
  return bytesToBase64(new TextEncoder().encode(decoded));
}

export async function objectUrlToBase64(url: string): Promise<string> {
  const blob = objectUrlBlobs.get(url);
  if (blob) return blobToBase64(blob);
  try {
    const response = await fetch(url);
    return await blobToBase64(await response.blob());
  } catch {
    throw new Error("Файл недоступен");
  }
}
