// Turns picked, pasted, dropped and captured files into the attachment records
// that wait under the composer until the message is sent.
import type { ChosenFile, ScreenshotResult } from "../../core";
import { createObjectUrl } from "../attachmentSources";
import type { Attachment, AttachmentKind } from "../outgoing";

export const CODE_EXTENSIONS: ReadonlySet<string> = new Set([
  "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rs", "go", "java",
  "kt", "c", "cpp", "h", "hpp", "cs", "rb", "php", "sh", "bash",
  "zsh", "yaml", "yml", "toml", "json", "sql", "css", "scss", "md", "xml",
]);

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp", "gif", "avif", "svg"]);
const AUDIO_EXTENSIONS = new Set(["ogg", "opus", "mp3", "wav", "m4a", "flac", "webm"]);

const UNKNOWN_MIME = "application/octet-stream";

// Ids are made from the time; two made in the same millisecond must still
// differ, or removing one attachment removes both.
const issuedIds = new Set<string>();
export function distinctId(base: string): string {
  let id = base;
  for (let n = 2; issuedIds.has(id); n++) id = `${base}-${n}`;
  issuedIds.add(id);
  return id;
}

export function detectFileKind(name: string, mime: string): AttachmentKind {
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  const type = mime.toLowerCase();
  if (type.startsWith("image/") || IMAGE_EXTENSIONS.has(ext)) return "image";
  if (type.startsWith("audio/") || AUDIO_EXTENSIONS.has(ext)) return "audio";
  if (type === "application/pdf" || ext === "pdf") return "pdf";
  if (type === "text/html" || ext === "html" || ext === "htm") return "html";
  if (CODE_EXTENSIONS.has(ext) || type.includes("javascript") || type.includes("typescript")) return "code";
  return "file";
}

// Preview addresses are kept for the whole session: a sent message may still
// show them, and the sender reads the file through them.
function previewUrlFor(file: Blob, mime: string): string | undefined {
  return mime.startsWith("image/") ? createObjectUrl(file) : undefined;
}

/** Files picked in the file dialog or pasted from the clipboard. */
export function toPendingAttachments(files: Iterable<File> | ArrayLike<File>, now: number = Date.now()): Attachment[] {
  return Array.from(files, (file, i) => {
    const mime = file.type || UNKNOWN_MIME;
    return {
      file,
      id: distinctId(`att-${now}-${i}-${file.name}`),
      // A pasted picture has no name of its own.
      name: file.name || `screenshot-${now}.png`,
      mime,
      sizeBytes: file.size,
      previewUrl: previewUrlFor(file, file.type),
      kind: detectFileKind(file.name || "image.png", file.type),
    };
  });
}

/**
 * Files chosen in the desktop's open dialog: sent from disk by their path in
 * chunks, so their size is not held to the inline limit.
 */
export function chosenFileAttachments(files: readonly ChosenFile[], now: number = Date.now()): Attachment[] {
  return files.map((file, i) => {
    const mime = file.mime || UNKNOWN_MIME;
    return {
      id: distinctId(`file-${now}-${i}-${file.name}`),
      name: file.name,
      mime,
      sizeBytes: file.sizeBytes,
      localPath: file.path,
      kind: detectFileKind(file.name, mime),
    };
  });
}

export interface DroppedFile {
  name: string;
  mime: string;
  sizeBytes: number;
  previewUrl?: string;
  file: File;
}

/** One description per file of a drag-and-drop transfer, in order. */
export function droppedFiles(transfer: DataTransfer | null | undefined): DroppedFile[] {
  return Array.from(transfer?.files ?? [], (file) => {
    const mime = file.type || UNKNOWN_MIME;
    return { name: file.name || "file", mime, sizeBytes: file.size, previewUrl: previewUrlFor(file, mime), file };
  });
}

/** Attachments of dropped files; `idOf` names each by its position. */
export function droppedToAttachments(files: readonly DroppedFile[], idOf: (file: DroppedFile, i: number) => string): Attachment[] {
  return files.map((dropped, i) => ({
    id: idOf(dropped, i),
    name: dropped.name,
    mime: dropped.mime || UNKNOWN_MIME,
    sizeBytes: dropped.sizeBytes,
    previewUrl: dropped.previewUrl,
    file: dropped.file,
    kind: detectFileKind(dropped.name, dropped.mime),
  }));
}

export type FileDropZone = "agent-rail" | "chat-area";

export interface FileDropResolution {
  targetAgentId: string;
  shouldSwitchAgent: boolean;
  attachments: Attachment[];
}

export function resolveFileDrop(
  zone: FileDropZone,
  agentUnderPointer: string | null | undefined,
  activeAgentId: string,
  files: readonly DroppedFile[],
  now: number = Date.now(),
): FileDropResolution {
  const onRailAgent = zone === "agent-rail" && !!agentUnderPointer;
  const targetAgentId = onRailAgent ? (agentUnderPointer as string) : activeAgentId;
  return {
    targetAgentId,
    shouldSwitchAgent: onRailAgent && targetAgentId !== activeAgentId,
    attachments: droppedToAttachments(files, (dropped, i) => distinctId(`drop-${now}-${i}-${dropped.name}`)),
  };
}

/**
 * The attachment for a finished area capture, or null when the capture gave
 * nothing to attach (a failure, a cancelled selection, an empty result).
 */
export function screenshotAttachment(result: ScreenshotResult, now: Date = new Date()): Attachment | null {
  if (!result.ok) return null;
  const preview = result.base64Preview || "";
  const path = result.path || "";
  if (!preview && !path) return null;
  const mime = result.mime || "image/png";
  const time = now.toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  return {
    id: distinctId(`shot-${now.getTime()}`),
    name: `Скриншот ${time}.png`,
    mime,
    sizeBytes: result.sizeBytes || 0,
    sha256: result.sha256,
    localPath: path || undefined,
    previewUrl: preview ? `data:${mime};base64,${preview}` : undefined,
    kind: "image",
  };
}

/** The text to show for a capture that did not succeed; null when nothing is to be shown. */
export function screenshotFailureText(result: ScreenshotResult): string | null {
  if (result.ok || result.cancelled) return null;
  return result.error || null;
}
