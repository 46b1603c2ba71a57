// Messages that did not go out were once kept apart from the outbox, in the
// window's session storage. What a page kept that way is read once, moved
// into the agents' outboxes as failed entries, and forgotten there.
import type { ChatMessage } from "../core/chatMessage";
import type { OutboxFile } from "../core/outbox";
import type { Attachment } from "./outgoing";
import { sentAttachmentRecords } from "./sentAttachments";

/** One unsent message as the earlier keeper held it. */
export interface UnsentRecord {
  id: string;
  agentId: string;
  text: string;
  /** Why it did not go out, as its bubble said. */
  error: string;
  /** When it was sent, in ms since the epoch. */
  ts: number;
  /** Its files on disk; files held only by the page were not written down. */
  files: Pick<Attachment, "id" | "kind" | "name" | "mime" | "sizeBytes" | "localPath" | "sha256">[];
}

export interface UnsentKeeper {
  unsent(): UnsentRecord[];
  saveUnsent(records: readonly UnsentRecord[]): void;
}

// What storage gives back is checked like anything read from outside.
export function isUnsentRecord(value: unknown): value is UnsentRecord {
  const record = value as Partial<UnsentRecord> | null;
  return (
    typeof record === "object" &&
    record !== null &&
    typeof record.id === "string" &&
    typeof record.agentId === "string" &&
    typeof record.text === "string" &&
    typeof record.error === "string" &&
    typeof record.ts === "number" &&
    Array.isArray(record.files) &&
    record.files.every((file) => typeof file?.name === "string" && typeof file.localPath === "string")
  );
}

/** A kept record as an outbox entry's message and files. */
export function unsentEntryOf(record: UnsentRecord): { chat: ChatMessage; files: OutboxFile[] } {
  const chat: ChatMessage = {
    id: record.id,
    role: "user",
    kind: "text",
    content: record.text,
    createdAt: new Date(record.ts).toISOString(),
    ts: record.ts,
    sentAs: record.id,
  };
  const attachments = sentAttachmentRecords(record.files.map((file) => ({ ...file }) as Attachment));
  if (attachments.length > 0) chat.attachments = attachments;
  const files = record.files.map((file) => ({ uri: file.localPath ?? "", name: file.name, mime: file.mime, size: file.sizeBytes }));
  return { chat, files };
}
