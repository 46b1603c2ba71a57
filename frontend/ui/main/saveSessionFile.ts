// Saves one file of the current session to a place the user picks: the save
// dialog opens at once, the file's real bytes are fetched from the agent's
// archive meanwhile and written into the chosen file as they are read back.
import { NOT_CONNECTED } from "../desktopController";
import type { SessionFile } from "../inspector/artifacts";
import { INCOMPLETE_FILE, saveFetchedFile, type SaveFetchedDeps } from "../inspector/saveFetchedFile";

export { INCOMPLETE_FILE };

/** The part of an agent's connection that downloads an archived file to a local path. */
export interface FileDownloader {
  requestFile(id: string, onProgress?: (received: number, total: number) => void, statedSize?: number): Promise<string>;
  cancelFile(id: string): Promise<void>;
}

export type SaveSessionFileDeps = SaveFetchedDeps;

/** True when saved, false when the user cancelled the save dialog; any failure rejects. */
export async function saveSessionFile(
  connection: FileDownloader | undefined,
  file: SessionFile,
  deps: SaveSessionFileDeps = {},
): Promise<boolean> {
  if (!connection) throw new Error(NOT_CONNECTED);
  // The listing's size bounds what the agent may send for it; one that cannot be true is no bound.
  return saveFetchedFile(
    file.name,
    () => connection.requestFile(file.id, undefined, file.sizeBytes),
    deps,
    () => connection.cancelFile(file.id),
  );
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
