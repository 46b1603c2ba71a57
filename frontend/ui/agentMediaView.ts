// The files a message from an agent carries (a picture, a voice note, a
// document), as the message view lists them for the screens.

import type { ChatMessage } from "../core/chatMessage";
import type { Attachment } from "./outgoing";

const DATA_MIME = /^data:([^;,]+)/i;

function withFile(attachment: Attachment, uri: string | undefined, failure: string | undefined): Attachment | null {
  if (uri !== undefined && uri !== "") {
    if (uri.startsWith("data:")) attachment.previewUrl = uri;
    else attachment.localPath = uri;
    return attachment;
  }
  if (failure === undefined) return null;
  attachment.failure = failure;
  return attachment;
}

/** The message's medium as one attachment, or none when it carries no file and no reason why not. */
export function agentMediaAttachments(message: ChatMessage): Attachment[] | undefined {
  if (message.role !== "assistant") return undefined;
  const described = message.attachments?.[0];
  const base = { id: `media-${message.id}`, sizeBytes: described?.size ?? 0, fromAgent: true };
  let attachment: Attachment | null = null;
  if (message.kind === "image") {
    const uri = message.imageUri;
    const mime = described?.mime ?? DATA_MIME.exec(uri ?? "")?.[1] ?? "image/png";
    attachment = withFile({ ...base, kind: "image", name: described?.name ?? "Изображение", mime }, uri, message.mediaError);
  } else if (message.kind === "voice") {
    const voice: Attachment = { ...base, kind: "audio", name: described?.name ?? "Голосовое сообщение", mime: described?.mime ?? "audio/mpeg" };
    if (message.durationMs !== undefined) voice.durationSec = message.durationMs / 1000;
    attachment = withFile(voice, message.audioUri, message.mediaError);
  } else if (message.kind === "document") {
    const document: Attachment = {
      ...base,
      kind: "file",
      name: message.documentName ?? described?.name ?? "Документ",
      mime: message.documentMime ?? described?.mime ?? "application/octet-stream",
      sizeBytes: message.documentSize ?? base.sizeBytes,
    };
    attachment = withFile(document, message.documentUri, message.mediaError);
  }
  return attachment === null ? undefined : [attachment];
}
