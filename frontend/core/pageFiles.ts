// Files the page holds only in memory (picked, pasted or dropped, up to
// 16 MiB) travel inside their message. An outbox entry names such a file by
// an address of this table; the bytes never reach storage, so after a restart
// the address leads nowhere and the entry fails with its file gone.
import { bytesToBase64 } from "./base64";
import { newClientId } from "./connection/client_id";

export const PAGE_FILE_PREFIX = "page-file:";

const held = new Map<string, Blob>();

export function isPageFile(uri: string): boolean {
  return uri.startsWith(PAGE_FILE_PREFIX);
}

/** Holds `blob` for this page's life and gives the address an outbox entry names it by. */
export function keepPageFile(blob: Blob): string {
  const uri = `${PAGE_FILE_PREFIX}${newClientId()}`;
  held.set(uri, blob);
  return uri;
}

export function pageFile(uri: string): Blob | undefined {
  return held.get(uri);
}

export function releasePageFile(uri: string): void {
  held.delete(uri);
}

/** The held file's bytes as standard base64; fails with "file_gone" when this page does not hold it. */
export async function pageFileBase64(uri: string): Promise<string> {
  const blob = held.get(uri);
  if (!blob) throw Object.assign(new Error("file_gone"), { code: "file_gone" });
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}
