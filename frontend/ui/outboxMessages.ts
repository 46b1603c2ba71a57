// The person's message as an outbox entry and back: files on disk go by
// their path, files the page holds by an address of the page's file table
// (their bytes never reach storage). Also the words for a file that cannot
// go, and the one-time move of last round's unsent messages into the outbox.
import type { ChatAttachment, ChatMessage } from "../core/chatMessage";
import type { OutboxEntry, OutboxFile } from "../core/outbox";
import { isPageFile, keepPageFile, pageFile, releasePageFile } from "../core/pageFiles";
import type { FileFailure } from "../core/socketOutbox";
import { dataUrlBytes, objectUrlBlob } from "./attachmentSources";
import { fileGoneText, unsentFileText } from "./unsentFile";
import type { Attachment, OutgoingMessage } from "./outgoing";
import { sentAttachmentRecords } from "./sentAttachments";

/** How a file that did not go is marked in its bubble. */
const FILE_NOT_SENT = "не отправлен";

/** The path of an attachment sent from disk, or null when the page holds its bytes. */
export function diskPathOf(attachment: Attachment): string | null {
  const path = attachment.localPath;
  if (attachment.file || !path || path.startsWith("blob:") || path.startsWith("data:")) return null;
  return path;
}

/** The address an attachment without a file or a path on disk is read from, if it has one. */
export function inlineSourceOf(attachment: Attachment): string | null {
  const source = attachment.previewUrl ?? attachment.localPath;
  return source?.startsWith("data:") || source?.startsWith("blob:") ? source : null;
}

async function pageBytesOf(attachment: Attachment): Promise<Blob> {
  if (attachment.file) return attachment.file;
  const source = inlineSourceOf(attachment)!;
  if (source.startsWith("data:")) return new Blob([dataUrlBytes(source) as BlobPart], { type: attachment.mime });
  return objectUrlBlob(source);
}

/**
 * The outbox entry's message and files for `message`, sent under `id` at
 * `now`. `diskSizes` holds the checked size of each attachment on disk.
 */
export async function outboxEntryOf(
  message: OutgoingMessage,
  id: string,
  now: number,
  diskSizes: ReadonlyMap<Attachment, number>,
): Promise<{ chat: ChatMessage; files: OutboxFile[] }> {
  const files: OutboxFile[] = [];
  for (const attachment of message.attachments) {
    const { name, mime } = attachment;
    const path = diskPathOf(attachment);
    if (path !== null) {
      files.push({ uri: path, name, mime, size: diskSizes.get(attachment) ?? attachment.sizeBytes });
      continue;
    }
    const blob = await pageBytesOf(attachment);
    files.push({ uri: keepPageFile(blob), name, mime, size: blob.size });
  }
  const chat: ChatMessage = {
    id,
    role: "user",
    kind: "text",
    content: message.text,
    createdAt: new Date(now).toISOString(),
    ts: now,
    sentAs: id,
  };
  const records = sentAttachmentRecords(message.attachments);
  // A page's own picture address dies with the page; only a data address is kept with the entry.
  for (const record of records) if (record.uri?.startsWith("blob:")) delete record.uri;
  if (records.length > 0) chat.attachments = records;
  return { chat, files };
}

function attachmentKind(record: ChatAttachment | undefined, file: OutboxFile): Attachment["kind"] {
  if (record?.kind === "image" || file.mime.startsWith("image/")) return "image";
  if (record?.kind === "audio" || file.mime.startsWith("audio/")) return "audio";
  if (file.mime === "application/pdf") return "pdf";
  return "file";
}

/**
 * The message of an entry, for the composer: its text and the files that can
 * still go (on disk, or still held by this page). The page's hold on them ends.
 */
export function outgoingOf(agentId: string, entry: OutboxEntry): OutgoingMessage {
  const attachments: Attachment[] = [];
  entry.files.forEach((file, index) => {
    const record = entry.message.attachments?.[index];
    const attachment: Attachment = {
      id: record?.id ?? `file-${index}`,
      kind: attachmentKind(record, file),
      name: file.name,
      mime: file.mime,
      sizeBytes: file.size,
    };
    if (record?.uri?.startsWith("data:")) attachment.previewUrl = record.uri;
    if (isPageFile(file.uri)) {
      const blob = pageFile(file.uri);
      releasePageFile(file.uri);
      if (!blob) return;
      attachment.file = blob instanceof File ? blob : new File([blob], file.name, { type: file.mime });
    } else {
      attachment.localPath = file.uri;
    }
    attachments.push(attachment);
  });
  return { agentId, sessionId: "", text: entry.message.content, attachments, replyTo: null };
}

/** Lets go of the page's files of a message that was never queued. */
export function releasePageFiles(files: readonly OutboxFile[]): void {
  for (const file of files) if (isPageFile(file.uri)) releasePageFile(file.uri);
}

/** Words for a file that cannot go: gone (`gone` says so) or refused for another reason. */
export function fileFailure(file: OutboxFile, error: unknown, gone: boolean): FileFailure {
  return { deliveryError: gone ? fileGoneText(file.name) : unsentFileText(file.name, error), fileMark: FILE_NOT_SENT };
}
