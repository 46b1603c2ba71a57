// The person's messages in an agent's outbox, as bubbles of its conversation:
// each entry shows as the person's message with the entry's status, and a
// bubble whose entry was taken back goes with it. The outbox decides; the
// conversation only shows.
import type { ChatAttachment, ChatMessage } from "./chatMessage";
import type { OutboxEntry } from "./outbox";

function sameMarks(a: readonly ChatAttachment[] | undefined, b: readonly ChatAttachment[] | undefined): boolean {
  return (a ?? []).every((each, index) => each.failure === b?.[index]?.failure);
}

// A file the outbox failed carries its mark, one sent again loses it; the
// rest keep what the bubble shows of them (their progress).
function attachmentsOf(shown: ChatMessage, entry: OutboxEntry): ChatAttachment[] | undefined {
  if (!shown.attachments) return undefined;
  return shown.attachments.map((each, index) => {
    const failure = entry.message.attachments?.[index]?.failure;
    if (failure === each.failure) return each;
    const marked: ChatAttachment = { ...each };
    if (failure === undefined) delete marked.failure;
    else {
      marked.failure = failure;
      delete marked.progress;
    }
    return marked;
  });
}

function withEntryStatus(shown: ChatMessage, entry: OutboxEntry): ChatMessage {
  const { status, deliveryError, notKept, waiting } = entry.message;
  if (
    shown.status === status &&
    shown.deliveryError === deliveryError &&
    shown.notKept === notKept &&
    shown.waiting === waiting &&
    sameMarks(entry.message.attachments, shown.attachments)
  ) {
    return shown;
  }
  const next: ChatMessage = { ...shown };
  if (notKept === undefined) delete next.notKept;
  else next.notKept = notKept;
  if (waiting === undefined) delete next.waiting;
  else next.waiting = waiting;
  if (status === undefined) delete next.status;
  else next.status = status;
  if (deliveryError === undefined) delete next.deliveryError;
  else next.deliveryError = deliveryError;
  const attachments = attachmentsOf(shown, entry);
  if (attachments) next.attachments = attachments;
  return next;
}

/** Whether the message is an outbox bubble still under its own id (no history row took its place). */
function ownBubble(message: ChatMessage): boolean {
  return message.role === "user" && message.outboxId !== undefined && message.outboxId === message.id;
}

/** `messages` with the outbox's `entries` shown; the same list when nothing changes. */
export function showOutboxEntries(messages: readonly ChatMessage[], entries: readonly OutboxEntry[]): ChatMessage[] {
  const queued = new Set(entries.map((entry) => entry.message.id));
  let changed = false;
  const next: ChatMessage[] = [];
  messages.forEach((message) => {
    // Taken back or cleared: its bubble goes too, but a message the agent has stays.
    if (ownBubble(message) && message.status !== "sent" && !queued.has(message.id)) {
      changed = true;
      return;
    }
    next.push(message);
  });
  const at = new Map<string, number>();
  next.forEach((message, index) => {
    if (message.role === "user") at.set(message.outboxId ?? message.sentAs ?? message.id, index);
  });
  for (const entry of entries) {
    const index = at.get(entry.message.id);
    if (index === undefined) {
      if (entry.message.status === "sent") continue;
      const bubble: ChatMessage = { ...entry.message, outboxId: entry.message.id };
      if (bubble.attachments) bubble.attachments = bubble.attachments.map(({ progress: _progress, ...rest }) => rest);
      next.push(bubble);
      changed = true;
      continue;
    }
    const shown = next[index]!;
    if (!ownBubble(shown)) continue;
    const updated = withEntryStatus(shown, entry);
    if (updated !== shown) {
      next[index] = updated;
      changed = true;
    }
  }
  return changed ? next : (messages as ChatMessage[]);
}

/** `messages` with the upload progress of the file at `index` of the person's message `id`. */
export function withUploadProgress(
  messages: readonly ChatMessage[],
  id: string,
  index: number,
  percent: number | undefined,
): ChatMessage[] {
  const at = messages.findIndex((m) => ownBubble(m) && m.id === id);
  const shown = at < 0 ? undefined : messages[at]!;
  const record = shown?.attachments?.[index];
  if (!shown || !record || record.progress === percent) return messages as ChatMessage[];
  const changed: ChatAttachment = { ...record };
  if (percent === undefined) delete changed.progress;
  else changed.progress = percent;
  const next = [...messages];
  next[at] = { ...shown, attachments: shown.attachments!.map((each, i) => (i === index ? changed : each)) };
  return next;
}
