// Saving a file that first has to be fetched (from an agent's archive): the
// save dialog opens at once and the file is fetched while the person chooses;
// then it is copied into the chosen file slice by slice, so that it is never
// held whole in the page. The chosen file is replaced only after the last
// slice; a save that fails half way leaves it as it was. The fetched file is
// held from the moment it is there until it is copied, so the agent's limit
// on the files kept for it never takes it half way, whatever the agent sends
// meanwhile.

import { base64ToBytes } from "../../core/base64";
import { holdDiskFiles, newDiskFileHolder } from "../../core/heldDiskFiles";
import type { FilePort } from "../../core/platformPorts";
import { platformPorts } from "../../core/platformPorts";
import { hostInvoke } from "../hostIpc";
import { proposedFileName } from "./saveArtifactFile";

/** A local file that ended before its reported end. */
export const INCOMPLETE_FILE = "Неполный файл";

const SLICE_BYTES = 196_608;

export interface SaveFetchedDeps {
  /** Raw: a failure of a command must reach the caller. */
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  files?: Pick<FilePort, "readChunk" | "writeChunk">;
}

async function copyInSlices(from: string, to: string, files: Pick<FilePort, "readChunk" | "writeChunk">): Promise<void> {
  let offset = 0;
  for (;;) {
    const piece = await files.readChunk(from, offset, SLICE_BYTES);
    if (piece.bytesRead > 0) await files.writeChunk(to, offset, base64ToBytes(piece.dataBase64), offset === 0, true);
    offset += piece.bytesRead;
    if (piece.eof) break;
    if (piece.bytesRead === 0) throw new Error(INCOMPLETE_FILE);
  }
  // The slice without "more" puts the new version in place (an empty file too).
  await files.writeChunk(to, offset, new Uint8Array(0), offset === 0, false);
}

/**
 * Offers `name` in the save dialog while `fetch` brings the file to a local
 * path. True when saved, false when the person cancelled, which stops the
 * fetch (`cancelFetch`) and drops what it wrote; a failure rejects.
 */
export async function saveFetchedFile(
  name: string,
  fetch: () => Promise<string>,
  deps: SaveFetchedDeps = {},
  cancelFetch?: () => Promise<void>,
): Promise<boolean> {
  const invoke = deps.invoke ?? hostInvoke;
  const files = deps.files ?? platformPorts.files;
  const holder = newDiskFileHolder("save");
  const fetched = fetch().then(async (path) => {
    await holdDiskFiles(holder, [path]);
    return path;
  });
  // Settled below or left on purpose after a cancel: never an unhandled failure.
  fetched.catch(() => undefined);
  try {
    const target = await invoke("choose_save_target", { defaultName: proposedFileName(name) });
    if (typeof target !== "string" || target === "") {
      await cancelFetch?.().catch(() => undefined);
      return false;
    }
    const source = await fetched;
    try {
      await copyInSlices(source, target, files);
    } catch (error) {
      await invoke("discard_file_write", { path: target }).catch(() => undefined);
      throw error;
    }
    return true;
  } finally {
    // A fetch still running after a cancel holds nothing once it ends.
    void fetched.finally(() => holdDiskFiles(holder, [])).catch(() => undefined);
  }
}
