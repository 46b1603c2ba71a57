// Saving an artifact's or a session file's bytes to disk: the native save
// dialog inside the desktop shell, a browser download anywhere else. An
// address is never saved as its own text: its bytes are read, or the save
// fails with the reason.

import { bytesToBase64 } from "../../core/index";
import { base64ToBytes } from "../../core/base64";
import { readFileBase64 } from "../../core/archiveTransfers";
import { whileHeld } from "../../core/heldDiskFiles";
import { dataUrlBytes, objectUrlToBase64 } from "../attachmentSources";
import { isDesktopShell } from "../hostBridge";
import { hostInvoke } from "../hostIpc";
import { withoutDirectionControls } from "../directionControls";
import type { ArtifactKind } from "./artifacts";
import { errorMessage } from "../../core/errorMessage";

export interface SaveArtifactResult {
  saved: boolean;
  path: string | null;
}

const NOT_SAVED: SaveArtifactResult = { saved: false, path: null };

export const UNSUPPORTED_ADDRESS = "Не удалось сохранить: адрес файла не поддерживается";
export const FILE_NOT_DOWNLOADED = "Файл ещё не скачан на этот компьютер";

// Kinds whose content is an address of the bytes rather than the text itself.
const ADDRESSED_KINDS: ReadonlySet<ArtifactKind> = new Set(["image", "pdf"]);

/** The bytes behind a local path, read through the file ports, the file held while it is read. */
export async function localFileBase64(path: string): Promise<string> {
  const plain = path.startsWith("file://") ? decodeURI(path.slice("file://".length)) : path;
  try {
    return await whileHeld(plain, () => readFileBase64(plain));
  } catch (error) {
    const reason = errorMessage(error);
    throw new Error(`Не удалось прочитать файл: ${reason}`);
  }
}

/**
 * Standard base64 of what a content stands for: a "data:" address decoded, a
 * "blob:" address read from its Blob, the address of an image or PDF read as
 * a local file, any other content as its UTF-8 text.
 */
export async function contentBase64(content: string, kind?: ArtifactKind | null): Promise<string> {
  if (/^data:/i.test(content)) return bytesToBase64(dataUrlBytes(content));
  const single = !/\s/.test(content);
  if (single && content.startsWith("blob:")) return objectUrlToBase64(content);
  if (kind && ADDRESSED_KINDS.has(kind)) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(content) && !content.startsWith("file://")) throw new Error(UNSUPPORTED_ADDRESS);
    return localFileBase64(content);
  }
  return bytesToBase64(new TextEncoder().encode(content));
}

const UNNAMED_FILE = "файл";

/**
 * The name a save proposes for a file named by someone else (an agent): its
 * last path component without the characters that steer text direction and
 * without leading dots, so that accepting what is shown never writes a file
 * that reads otherwise or a hidden file such as a shell's start-up file. Chips
 * show this name, so the person sees what the dialog will offer.
 */
export function proposedFileName(name: string): string {
  const last = name.split("/").filter((part) => part !== "" && part !== ".").at(-1) ?? "";
  const shown = last === ".." ? "" : withoutDirectionControls(last).replace(/^\.+/, "");
  return shown === "" ? UNNAMED_FILE : shown;
}

/**
 * Offers the bytes under the file name. Resolves with `saved` false when the
 * person cancelled the dialog; rejects with the reason when saving failed.
 */
export async function saveBase64File(fileName: string, base64: string, mime?: string | null): Promise<SaveArtifactResult> {
  if (isDesktopShell()) {
    // The raw bridge, so that a failure is not mistaken for a cancel.
    const path = await hostInvoke("save_artifact_file", { defaultName: proposedFileName(fileName), contentBase64: base64 });
    return typeof path === "string" && path !== "" ? { saved: true, path } : NOT_SAVED;
  }
  return offerDownload(proposedFileName(fileName), base64ToBytes(base64), mime);
}

export async function saveArtifactFile(
  fileName: string,
  content: string,
  mime?: string | null,
  kind?: ArtifactKind | null,
): Promise<SaveArtifactResult> {
  const isText = !/^(data|blob):/i.test(content) && !(kind && ADDRESSED_KINDS.has(kind));
  return saveBase64File(fileName, await contentBase64(content, kind), mime || (isText ? "text/plain;charset=utf-8" : null));
}

function offerDownload(fileName: string, bytes: Uint8Array, mime?: string | null): SaveArtifactResult {
  if (typeof document === "undefined" || typeof URL === "undefined" || typeof URL.createObjectURL !== "function") {
    return NOT_SAVED;
  }
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime || "application/octet-stream" });
  const address = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = address;
    link.download = fileName;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(address);
  }
  return { saved: true, path: fileName };
}
