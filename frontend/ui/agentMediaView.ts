// The files a message from an agent carries (a picture, a voice note, a
// document), as the message view lists them for the screens.

import type { ChatAttachment, ChatMessage } from "../core/chatMessage";
import type { Attachment, AttachmentKind } from "./outgoing";

const DATA_MIME = /^data:([^;,]+)/i;
const ARCHIVE_GONE = "Файл больше не хранится у агента";

// By its place in the message, so a picture live from the agent and the same
// picture as history lists it later is one bubble: a new name for it would
// draw it anew and drop the keyboard from its button.
function mediumId(message: ChatMessage, index: number): string {
  return `media-${message.id}-${index}`;
}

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

/** The medium the message itself names (as it arrived live), or null when it names none. */
function liveMedium(message: ChatMessage): Attachment | null {
  const described = message.attachments?.[0];
  const base = { id: mediumId(message, 0), sizeBytes: described?.size ?? 0, fromAgent: true };
  if (message.kind === "image") {
    const uri = message.imageUri;
    const mime = described?.mime ?? DATA_MIME.exec(uri ?? "")?.[1] ?? "image/png";
    return withFile({ ...base, kind: "image", name: described?.name ?? "Изображение", mime }, uri, message.mediaError);
  }
  if (message.kind === "voice") {
    const voice: Attachment = { ...base, kind: "audio", name: described?.name ?? "Голосовое сообщение", mime: described?.mime ?? "audio/mpeg" };
    const durationMs = message.durationMs ?? described?.durationMs;
    if (durationMs !== undefined) voice.durationSec = durationMs / 1000;
    return withFile(voice, message.audioUri, message.mediaError);
  }
  if (message.kind === "document") {
    const document: Attachment = {
      ...base,
      kind: "file",
      name: message.documentName ?? described?.name ?? "Документ",
      mime: message.documentMime ?? described?.mime ?? "application/octet-stream",
      sizeBytes: message.documentSize ?? base.sizeBytes,
    };
    return withFile(document, message.documentUri, message.mediaError);
  }
  return null;
}

const VIEW_KINDS: Record<ChatAttachment["kind"], AttachmentKind> = { image: "image", audio: "audio", document: "file" };
const DEFAULT_NAMES: Record<ChatAttachment["kind"], string> = {
  image: "Изображение",
  audio: "Голосовое сообщение",
  document: "Документ",
};

/**
 * A file the message lists (as history brings it back): where this computer
 * keeps it, or else the agent's archive; none when it is in neither.
 */
function listedFile(message: ChatMessage, record: ChatAttachment, index: number): Attachment | null {
  const attachment: Attachment = {
    id: mediumId(message, index),
    kind: VIEW_KINDS[record.kind],
    name: record.name || DEFAULT_NAMES[record.kind],
    mime: record.mime || (record.kind === "audio" ? "audio/mpeg" : "application/octet-stream"),
    sizeBytes: record.size ?? 0,
    fromAgent: true,
  };
  const durationMs = record.durationMs ?? (record.kind === "audio" ? message.durationMs : undefined);
  if (durationMs !== undefined) attachment.durationSec = durationMs / 1000;
  const uri = record.uri ?? (record.kind === "audio" ? message.audioUri : undefined);
  if (uri !== undefined && uri !== "") return withFile(attachment, uri, undefined);
  if (record.archived !== true || record.id === "") return null;
  if (record.available === false) attachment.failure = ARCHIVE_GONE;
  else attachment.archiveId = record.id;
  return attachment;
}

/** The message's media as attachments, or none when it carries no file and no reason why not. */
export function agentMediaAttachments(message: ChatMessage): Attachment[] | undefined {
  if (message.role !== "assistant") return undefined;
  const live = liveMedium(message);
  if (live !== null) return [live];
  const listed = (message.attachments ?? [])
    .map((record, index) => listedFile(message, record, index))
    .filter((attachment) => attachment !== null);
  return listed.length > 0 ? listed : undefined;
}
