// Attachments the launcher makes from chosen, pasted or dropped files and
// from a finished area capture.
import type { ScreenshotResult } from "../../core";
import { createObjectUrl } from "../attachmentSources";
import type { Attachment, AttachmentKind } from "../outgoing";
import { newLauncherId } from "./launcherModel";

const UNKNOWN_MIME = "application/octet-stream";

function kindOfMime(mime: string): AttachmentKind {
  if (mime.startsWith("image/")) return "image";
  if (mime === "application/pdf") return "pdf";
  if (mime.startsWith("audio/")) return "audio";
  return "file";
}

export function launcherFileAttachments(files: Iterable<File> | ArrayLike<File>): Attachment[] {
  return Array.from(files, (file) => {
    const mime = file.type || UNKNOWN_MIME;
    return {
      id: newLauncherId("file"),
      file,
      name: file.name || "Вложение",
      mime,
      sizeBytes: file.size,
      previewUrl: mime.startsWith("image/") ? createObjectUrl(file) : undefined,
      kind: kindOfMime(mime),
    };
  });
}

type CapturedShot = Extract<ScreenshotResult, { ok: true }>;

export function launcherScreenshotAttachment(shot: CapturedShot, now: Date = new Date()): Attachment {
  const mime = shot.mime || "image/png";
  const time = now.toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  const preview = shot.base64Preview;
  return {
    id: newLauncherId("shot", now.getTime()),
    name: `Скриншот ${time}.png`,
    mime,
    sizeBytes: shot.sizeBytes || 0,
    sha256: shot.sha256,
    localPath: shot.path,
    previewUrl: preview ? (preview.startsWith("data:") ? preview : `data:${mime};base64,${preview}`) : undefined,
    kind: "image",
  };
}
