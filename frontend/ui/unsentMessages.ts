// The person's messages that did not go out, kept until the person sends one
// again or takes it back into the composer. Each is kept whole in the page's
// memory, which outlives the lock; a keeper holds what of it can be written
// down (its text, why it failed, and files on disk by their path, never their
// bytes), so a page that comes back after its web process died offers it again.
import type { Attachment, OutgoingMessage } from "./outgoing";

/** One unsent message as a keeper holds it. */
export interface UnsentRecord {
  id: string;
  agentId: string;
  text: string;
  /** Why it did not go out, as its bubble says. */
  error: string;
  /** When it was sent, in ms since the epoch. */
  ts: number;
  /** Its files on disk; files held only by the page are not written down. */
  files: Pick<Attachment, "id" | "kind" | "name" | "mime" | "sizeBytes" | "localPath" | "sha256">[];
}

export interface UnsentKeeper {
  unsent(): UnsentRecord[];
  saveUnsent(records: readonly UnsentRecord[]): void;
}

export interface UnsentMessage {
  record: UnsentRecord;
  message: OutgoingMessage;
}

function onDisk(attachment: Attachment): boolean {
  const path = attachment.localPath;
  return attachment.file === undefined && path !== undefined && path !== "" && !path.startsWith("blob:") && !path.startsWith("data:");
}

function recordOf(id: string, message: OutgoingMessage, error: string, ts: number): UnsentRecord {
  const files = message.attachments.filter(onDisk).map(({ id: fileId, kind, name, mime, sizeBytes, localPath, sha256 }) => {
    const file: UnsentRecord["files"][number] = { id: fileId, kind, name, mime, sizeBytes, localPath };
    if (sha256 !== undefined) file.sha256 = sha256;
    return file;
  });
  return { id, agentId: message.agentId, text: message.text, error, ts, files };
}

function messageOf(record: UnsentRecord): OutgoingMessage {
  return { agentId: record.agentId, sessionId: "", text: record.text, attachments: record.files.map((file) => ({ ...file })), replyTo: null };
}

// What storage gives back is checked like anything read from outside.
function isRecord(value: unknown): value is UnsentRecord {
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

export class UnsentMessages {
  private readonly entries = new Map<string, UnsentMessage>();
  private keeper: UnsentKeeper | null = null;

  /** Keeps the messages with `keeper` from now on, and takes those it kept for a page before this one. */
  keepIn(keeper: UnsentKeeper): void {
    this.keeper = keeper;
    for (const record of keeper.unsent().filter(isRecord)) {
      if (!this.entries.has(record.id)) this.entries.set(record.id, { record, message: messageOf(record) });
    }
    this.save();
  }

  add(id: string, message: OutgoingMessage, error: string, ts: number): void {
    this.entries.set(id, { record: recordOf(id, message, error, ts), message });
    this.save();
  }

  /** Takes the message out: it is sent again or goes back to the composer. */
  take(id: string): OutgoingMessage | undefined {
    const entry = this.entries.get(id);
    if (!entry) return undefined;
    this.entries.delete(id);
    this.save();
    return entry.message;
  }

  all(): UnsentMessage[] {
    return [...this.entries.values()];
  }

  /** Forgets an agent's messages, as when the agent is removed. */
  forgetAgent(agentId: string): void {
    for (const [id, entry] of this.entries) if (entry.record.agentId === agentId) this.entries.delete(id);
    this.save();
  }

  private save(): void {
    this.keeper?.saveUnsent(this.all().map((entry) => entry.record));
  }
}
