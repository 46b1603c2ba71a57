// Saves one file of the current session to a place the user picks: the file's
// real bytes, fetched from the agent's archive into local storage first.
import { bytesToBase64 } from "../../core";
import { SHORT_READ, readFileBytes } from "../../core/archiveTransfers";
import type { FilePort } from "../../core/platformPorts";
import { NOT_CONNECTED } from "../desktopController";
import { hostInvoke } from "../hostIpc";
import type { SessionFile } from "../inspector/artifacts";
import { proposedFileName } from "../inspector/saveArtifactFile";

export const INCOMPLETE_FILE = "Неполный файл";

/** The part of an agent's connection that downloads an archived file to a local path. */
export interface FileDownloader {
  requestFile(id: string): Promise<string>;
}

export interface SaveSessionFileDeps {
  readChunk?: FilePort["readChunk"];
  /** Raw: a failure of the save command must reach the caller. */
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
}

/** True when saved, false when the user cancelled the save dialog; any failure rejects. */
export async function saveSessionFile(
  connection: FileDownloader | undefined,
  file: SessionFile,
  deps: SaveSessionFileDeps = {},
): Promise<boolean> {
  if (!connection) throw new Error(NOT_CONNECTED);
  const path = await connection.requestFile(file.id);
  let bytes: Uint8Array;
  try {
    bytes = await readFileBytes(path, deps.readChunk);
  } catch (error) {
    if (error instanceof Error && error.message === SHORT_READ) throw new Error(INCOMPLETE_FILE);
    throw error;
  }
  const invoke = deps.invoke ?? hostInvoke;
  const saved = await invoke("save_artifact_file", { defaultName: proposedFileName(file.name), contentBase64: bytesToBase64(bytes) });
  return typeof saved === "string" && saved !== "";
}

const SAVE_FAILED = "Не удалось сохранить файл";

function reasonOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return SAVE_FAILED;
}

/**
 * The inspector's save of a session file: a failure shows its reason in the
 * banner and rejects with it, so the inspector never reports it saved.
 */
export function sessionFileSaver(
  connection: () => FileDownloader | undefined,
  showBanner: (text: string) => void,
  deps: SaveSessionFileDeps = {},
): (file: SessionFile) => Promise<boolean> {
  return async (file) => {
    try {
      return await saveSessionFile(connection(), file, deps);
    } catch (error) {
      const reason = reasonOf(error);
      showBanner(reason);
      throw new Error(reason);
    }
  };
}
