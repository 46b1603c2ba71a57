// Saving an artifact's content to disk: the native save dialog inside the
// desktop shell, a browser download anywhere else.

import { isDesktopShell, safeInvoke } from "../hostBridge";
import { toBase64Content } from "./format";

export interface SaveArtifactResult {
  saved: boolean;
  path: string | null;
}

const NOT_SAVED: SaveArtifactResult = { saved: false, path: null };

export async function saveArtifactFile(fileName: string, content: string, mime?: string | null): Promise<SaveArtifactResult> {
  if (isDesktopShell()) {
    // A cancelled dialog answers null; a failed call is logged by the safe
    // invocation and reads the same.
    const path = await safeInvoke<unknown>(
      "save_artifact_file",
      { defaultName: fileName, contentBase64: toBase64Content(content) },
      null,
    );
    return typeof path === "string" ? { saved: true, path } : NOT_SAVED;
  }
  return offerDownload(fileName, content, mime);
}

async function contentBlob(content: string, mime?: string | null): Promise<Blob> {
  if (content.startsWith("data:")) return (await fetch(content)).blob();
  return new Blob([content], { type: mime || "text/plain;charset=utf-8" });
}

async function offerDownload(fileName: string, content: string, mime?: string | null): Promise<SaveArtifactResult> {
  if (typeof document === "undefined" || typeof URL === "undefined" || typeof URL.createObjectURL !== "function") {
    return NOT_SAVED;
  }
  try {
    const address = URL.createObjectURL(await contentBlob(content, mime));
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
  } catch {
    return NOT_SAVED;
  }
}
