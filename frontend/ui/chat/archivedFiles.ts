// Files an agent keeps in its archive and this computer does not hold (after
// a restart, history lists them by archive id only): fetched into local
// storage on first need, once per agent and id while the page runs.

import { createContext } from "preact";
import { useContext } from "preact/hooks";
import { errorMessage } from "../../core/errorMessage";

export interface ArchivedFiles {
  /**
   * The local path of the archived file, downloaded first when needed;
   * `statedSize` (what the history row said) bounds what the agent may send.
   */
  localPath(archiveId: string, statedSize?: number): Promise<string>;
  /** Stops the file's download under way; what it wrote goes. */
  cancel(archiveId: string): Promise<void>;
}

export interface ArchiveDownloader {
  requestFile(id: string, onProgress?: (received: number, total: number) => void, statedSize?: number): Promise<string>;
  cancelFile(id: string): Promise<void>;
}

export const NO_ARCHIVE = "Архив агента недоступен";

const ARCHIVE_FAILURES: Readonly<Record<string, string>> = {
  larger_than_stated: "агент прислал файл больше заявленного размера",
  // Said of a link lost during the download: the agent itself may well be back already.
  offline: "связь с агентом прервалась",
  malformed: "агент описал файл так, что его нельзя принять",
  busy: "агент занят",
  unavailable: "файл сейчас недоступен",
  not_found: "файл не найден в архиве",
  integrity: "файл пришёл повреждённым",
  storage: "не удалось записать файл на диск",
};

/** Failures that may pass by themselves: such a download is asked for again. */
const PASSING_FAILURES = new Set(["offline", "busy", "unavailable", "integrity", NO_ARCHIVE]);

export function archiveFailurePasses(error: unknown): boolean {
  return PASSING_FAILURES.has(errorMessage(error));
}

/** A failed download's reason as a person reads it. */
export function archiveFailureText(error: unknown): string {
  const code = errorMessage(error);
  return ARCHIVE_FAILURES[code] ?? code;
}

const downloaded = new Map<string, Promise<string>>();

/** The archive of one agent, reached through its connection as it is at the time of the call. */
export function agentArchive(agentId: string, connection: () => ArchiveDownloader | undefined): ArchivedFiles {
  return {
    localPath(archiveId, statedSize) {
      const key = `${agentId}\n${archiveId}`;
      const known = downloaded.get(key);
      if (known) return known;
      const link = connection();
      if (!link) return Promise.reject(new Error(NO_ARCHIVE));
      const path = link.requestFile(archiveId, undefined, statedSize);
      downloaded.set(key, path);
      // A failed download is tried again the next time the file is needed.
      path.catch(() => {
        if (downloaded.get(key) === path) downloaded.delete(key);
      });
      return path;
    },
    async cancel(archiveId) {
      downloaded.delete(`${agentId}\n${archiveId}`);
      await connection()?.cancelFile(archiveId);
    },
  };
}

export const ArchivedFilesContext = createContext<ArchivedFiles | null>(null);

export function useArchivedFiles(): ArchivedFiles | null {
  return useContext(ArchivedFilesContext);
}
