// The files a person sent with a message: kept on the outgoing record as the
// core's attachment entries, and read back from it for the person's bubble.
// Only what the bubble shows is kept (name, type, size, a picture's preview
// address), never the file itself.

import type { ChatAttachment, ChatMessage } from "../core/chatMessage";
import type { Attachment, AttachmentKind } from "./outgoing";

function recordKind(kind: AttachmentKind): ChatAttachment["kind"] {
  if (kind === "image") return "image";
  if (kind === "audio") return "audio";
  return "document";
}

export function sentAttachmentRecords(attachments: readonly Attachment[]): ChatAttachment[] {
  return attachments.map((attachment) => {
    const record: ChatAttachment = {
      id: attachment.id,
      kind: recordKind(attachment.kind),
      name: attachment.name,
      mime: attachment.mime,
      size: attachment.sizeBytes,
    };
    if (attachment.kind === "image" && attachment.previewUrl) record.uri = attachment.previewUrl;
    return record;
  });
}

function viewKind(record: ChatAttachment): AttachmentKind {
  if (record.kind === "image") return "image";
  if (record.kind === "audio") return "audio";
  const mime = record.mime ?? "";
  if (mime === "application/pdf") return "pdf";
  if (mime === "text/html") return "html";
  return "file";
}

/** The files of the person's own message as the bubble lists them; none for anyone else's. */
export function sentAttachmentViews(message: ChatMessage): Attachment[] | undefined {
  if (message.role !== "user" || !message.attachments || message.attachments.length === 0) return undefined;
  return message.attachments.map((record) => {
    const attachment: Attachment = {
      id: record.id,
      kind: viewKind(record),
      name: record.name ?? "Файл",
      mime: record.mime ?? "application/octet-stream",
      sizeBytes: record.size ?? 0,
    };
    if (record.kind === "image" && record.uri) attachment.previewUrl = record.uri;
    if (record.progress !== undefined) attachment.progress = record.progress;
    if (record.failure !== undefined) attachment.failure = record.failure;
    return attachment;
  });
}
