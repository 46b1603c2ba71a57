// The launcher's request record. It arrives as a structured copy from another
// window; only a record of the expected shape is handed on to the controller.
import type { Attachment, AttachmentKind } from "../outgoing";

/** What the launcher hands the main window for one send. */
export interface QuickLaunchRequest {
  agentId: string;
  text: string;
  attachments: Attachment[];
  /** True to send and hide the launcher, false to send and raise the main window. */
  hideAfterSend: boolean;
}

export const BAD_LAUNCH_REQUEST = "Некорректный запрос быстрого запуска";

const ATTACHMENT_KINDS: ReadonlySet<string> = new Set<AttachmentKind>(["image", "audio", "pdf", "html", "code", "file"]);

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function optionalText(fields: Fields, key: string): boolean {
  return fields[key] === undefined || typeof fields[key] === "string";
}

function readAttachment(value: unknown): Attachment | null {
  if (!isRecord(value)) return null;
  const { id, kind, name, mime, sizeBytes, file } = value;
  if (typeof id !== "string" || typeof name !== "string" || typeof mime !== "string") return null;
  if (typeof kind !== "string" || !ATTACHMENT_KINDS.has(kind)) return null;
  if (typeof sizeBytes !== "number" || !Number.isFinite(sizeBytes) || sizeBytes < 0) return null;
  if (!optionalText(value, "previewUrl") || !optionalText(value, "localPath") || !optionalText(value, "sha256")) return null;
  if (file !== undefined && !(file instanceof File)) return null;
  const attachment: Attachment = { id, kind: kind as AttachmentKind, name, mime, sizeBytes };
  if (typeof value.previewUrl === "string") attachment.previewUrl = value.previewUrl;
  if (typeof value.localPath === "string") attachment.localPath = value.localPath;
  if (typeof value.sha256 === "string") attachment.sha256 = value.sha256;
  if (file instanceof File) attachment.file = file;
  return attachment;
}

/** The request when the payload has its shape; throws otherwise. */
export function readQuickLaunchRequest(payload: unknown): QuickLaunchRequest {
  if (!isRecord(payload)) throw new Error(BAD_LAUNCH_REQUEST);
  const { agentId, text, attachments, hideAfterSend } = payload;
  if (typeof agentId !== "string" || agentId === "" || typeof text !== "string" || typeof hideAfterSend !== "boolean") {
    throw new Error(BAD_LAUNCH_REQUEST);
  }
  if (!Array.isArray(attachments)) throw new Error(BAD_LAUNCH_REQUEST);
  const read = attachments.map(readAttachment);
  if (read.some((attachment) => attachment === null)) throw new Error(BAD_LAUNCH_REQUEST);
  return { agentId, text, attachments: read as Attachment[], hideAfterSend };
}
