// Merging what reached the client live with the pages of the agent's stored
// history. The two share ids only partly (a sent message comes back under the
// agent's row id, a voice note and its text may be one stored row, live media
// come back as archived attachments), so every link below is a rule about ids,
// texts, times and attachments. Nothing here mutates its inputs.

import type { ChatAttachment, ChatLiveRef, ChatMessage } from "./chatMessage";
import type { HistoryAttachment, HistoryRow as HistoryFrameRow } from "./codec";
import { alignMediaMessages, MEDIA_MATCH_WINDOW_MS } from "./mediaAlignment";
import { stripAssistantMediaDirectives } from "./mediaDirectives";
import { isFiniteNumber } from "./valueRules";

export { MEDIA_MATCH_WINDOW_MS, alignMediaMessages, stripAssistantMediaDirectives };

export const MEDIA_PAGE_MARGIN_MS = 60_000;

const VOICE_TEXT_PAIR_MS = 15_000;
const TRANSCRIPT_MATCH_MS = 15_000;
const QUEUED_REPLAY_MS = 30_000;
const SAME_TEXT_MS = 60_000;
const RECENT_USER_TEXT_MS = 90_000;
const RECENT_USER_ROW_SLACK_MS = 5_000;
const TASK_REPLY_MS = 2 * 3_600_000;

const ROW_STEM = /^(db-.+)-\d+$/;

/** One row of a history page as the merge reads it. */
export interface HistoryRow {
  id: string;
  role: "user" | "assistant";
  text: string;
  ts: number;
  client_id?: string;
  attachments: HistoryAttachment[];
  transcript?: string;
  live?: ChatLiveRef;
}

function liveRefOf(value: unknown): ChatLiveRef | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { conversation_id, event_id, event_kind } = value as Record<string, unknown>;
  if (typeof conversation_id !== "string" || typeof event_id !== "string") return undefined;
  return { conversation_id, event_id, event_kind: typeof event_kind === "string" ? event_kind : "" };
}

// The codec checks only a row's attachments; everything else is the agent's
// word, so a row without an id is dropped and missing members get defaults.
export function normaliseHistoryRows(rows: readonly (HistoryFrameRow | HistoryRow)[]): HistoryRow[] {
  const out: HistoryRow[] = [];
  for (const raw of rows) {
    if (typeof raw !== "object" || raw === null || typeof raw.id !== "string" || raw.id === "") continue;
    const record = raw as Record<string, unknown>;
    const row: HistoryRow = {
      id: raw.id,
      role: raw.role === "user" ? "user" : "assistant",
      text: typeof raw.text === "string" ? raw.text : "",
      ts: typeof raw.ts === "number" && Number.isFinite(raw.ts) ? raw.ts : 0,
      attachments: Array.isArray(raw.attachments) ? (raw.attachments as HistoryAttachment[]) : [],
    };
    if (typeof record.client_id === "string" && record.client_id !== "") row.client_id = record.client_id;
    if (typeof record.transcript === "string") row.transcript = record.transcript;
    const live = liveRefOf(record.live);
    if (live) row.live = live;
    out.push(row);
  }
  return out;
}

export function splitRowStem(id: string): string | null {
  const match = ROW_STEM.exec(id);
  return match ? match[1]! : null;
}

export function isDraft(message: ChatMessage): boolean {
  return message.draft === true || message.id.startsWith("draft-");
}

export function isNonDraftMessage(message: ChatMessage): boolean {
  return !isDraft(message);
}

export function hasAttachedMedia(message: ChatMessage): boolean {
  if (message.kind === "voice") return false;
  if (message.imageUri || message.documentUri) return true;
  return (message.attachments ?? []).some((attachment) => Boolean(attachment.uri));
}

function isBlank(text: string | undefined): boolean {
  return !text || text.trim() === "";
}

function messageTime(message: ChatMessage): number | undefined {
  return message.sentAt ?? message.ts;
}

function hasVoiceNote(message: ChatMessage): boolean {
  return message.kind === "voice" && Boolean(message.audioUri);
}

function isPlainAssistantText(message: ChatMessage): boolean {
  return (
    message.role === "assistant" &&
    splitRowStem(message.id) === null &&
    !isDraft(message) &&
    message.kind === "text" &&
    !hasAttachedMedia(message) &&
    !message.audioUri &&
    message.task !== true &&
    !message.actionFrame &&
    !isBlank(message.content) &&
    message.ts !== undefined
  );
}

// One formatter for every message: making one per call cost about 0.2 ms, which a page of
// thousands of rows pays thousands of times.
const CLOCK_TIME = new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit" });

export function formatClockTime(ms: number): string {
  const date = new Date(ms);
  // What the engine's own time text says of a time that is not one.
  return Number.isNaN(date.getTime()) ? "Invalid Date" : CLOCK_TIME.format(date);
}

function stableSortByTs<T extends { ts?: number }>(items: T[]): T[] {
  // Pages come oldest first: most merges have nothing to move.
  if (inTsOrder(items)) return items;
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => (a.item.ts ?? 0) - (b.item.ts ?? 0) || a.index - b.index)
    .map(({ item }) => item);
}

function inTsOrder(items: readonly { ts?: number }[]): boolean {
  for (let i = 1; i < items.length; i++) if (!((items[i - 1]!.ts ?? 0) <= (items[i]!.ts ?? 0))) return false;
  return true;
}

function uniqueIds(ids: Iterable<string | undefined>): string[] {
  const out: string[] = [];
  for (const id of ids) if (id !== undefined && !out.includes(id)) out.push(id);
  return out;
}

function closestBy<T>(items: readonly T[], distance: (item: T) => number, preferLater: boolean): T | undefined {
  let best: T | undefined;
  let bestDistance = Infinity;
  for (const item of items) {
    const d = distance(item);
    if (d < bestDistance || (preferLater && d === bestDistance)) {
      best = item;
      bestDistance = d;
    }
  }
  return best;
}

function fillMissing(target: ChatAttachment, source: ChatAttachment): ChatAttachment {
  const merged: ChatAttachment = { ...target };
  for (const [key, value] of Object.entries(source) as [keyof ChatAttachment, unknown][]) {
    if (merged[key] === undefined && value !== undefined) {
      (merged as unknown as Record<string, unknown>)[key] = value;
    }
  }
  return merged;
}

function mergeAttachmentInto(list: ChatAttachment[], attachment: ChatAttachment): void {
  const index = attachment.id ? list.findIndex((entry) => entry.id === attachment.id) : -1;
  if (index >= 0) list[index] = fillMissing(list[index]!, attachment);
  else list.push({ ...attachment });
}

// ---------------------------------------------------------------------------
// One incoming message

function isPairable(message: ChatMessage): boolean {
  return (
    message.role === "assistant" &&
    !message.live &&
    !isDraft(message) &&
    message.task !== true &&
    message.tool !== "progress" &&
    !message.actionFrame &&
    (message.kind === "text" || message.kind === "voice")
  );
}

function isVoiceHalf(message: ChatMessage): boolean {
  return message.kind === "voice" && isBlank(message.content) && Boolean(message.audioUri);
}

function isTextHalf(message: ChatMessage): boolean {
  return (
    message.kind === "text" &&
    !isBlank(message.content) &&
    !message.audioUri &&
    (message.attachments ?? []).length === 0
  );
}

function attachmentIds(message: ChatMessage): Set<string> {
  return new Set((message.attachments ?? []).map((a) => a.id).filter((id): id is string => Boolean(id)));
}

function findVoiceTextPartner(messages: readonly ChatMessage[], incoming: ChatMessage): number {
  const incomingIds = attachmentIds(incoming);
  const byAttachment = messages.findIndex(
    (message) =>
      isPairable(message) &&
      message.id.startsWith("db-") &&
      (message.attachments ?? []).some((a) => Boolean(a.id) && incomingIds.has(a.id!)),
  );
  if (byAttachment >= 0) return byAttachment;

  const incomingTime = messageTime(incoming);
  if (!isFiniteNumber(incomingTime)) return -1;
  let lastUser = -1;
  messages.forEach((message, index) => {
    if (message.role === "user") lastUser = index;
  });
  const halves = (a: ChatMessage, b: ChatMessage) =>
    (isVoiceHalf(a) && isTextHalf(b)) || (isTextHalf(a) && isVoiceHalf(b));
  const candidates: number[] = [];
  for (let index = lastUser + 1; index < messages.length; index++) {
    const message = messages[index]!;
    const time = messageTime(message);
    if (!isPairable(message) || !isFiniteNumber(time)) continue;
    if (Math.abs(time - incomingTime) > VOICE_TEXT_PAIR_MS) continue;
    if (halves(message, incoming)) candidates.push(index);
  }
  const best = closestBy(candidates, (index) => Math.abs(messageTime(messages[index]!)! - incomingTime), true);
  return best ?? -1;
}

function mergeVoiceAndText(partner: ChatMessage, incoming: ChatMessage): ChatMessage {
  const audioSource = incoming.audioUri ? incoming : partner;
  const attachments = (partner.attachments ?? []).map((a) => ({ ...a }));
  for (const attachment of incoming.attachments ?? []) mergeAttachmentInto(attachments, attachment);
  const merged: ChatMessage = {
    ...partner,
    kind: "voice",
    content: isBlank(partner.content) ? incoming.content : partner.content,
    attachments,
    absorbedIds: uniqueIds([
      partner.id,
      incoming.id,
      ...(partner.absorbedIds ?? []),
      ...(incoming.absorbedIds ?? []),
    ]),
    replayId: incoming.id,
  };
  const audioUri = audioSource.audioUri;
  const durationMs = audioSource.durationMs ?? partner.durationMs;
  if (audioUri !== undefined) merged.audioUri = audioUri;
  if (durationMs !== undefined) merged.durationMs = durationMs;
  return merged;
}

export function mergeQueuedReply(
  messages: readonly ChatMessage[],
  message: ChatMessage,
): ChatMessage[] {
  const incoming =
    message.role === "assistant"
      ? { ...message, content: stripAssistantMediaDirectives(message.content) }
      : message;

  const known = messages.findIndex(
    (m) => m.id === incoming.id || m.replayId === incoming.id || (m.absorbedIds ?? []).includes(incoming.id),
  );
  if (known >= 0) {
    const existing = messages[known]!;
    if (existing === message || (existing.absorbedIds ?? []).includes(incoming.id)) return [...messages];
    const replaced: ChatMessage = { ...incoming, id: existing.id };
    if (existing.replayId !== undefined) replaced.replayId = existing.replayId;
    else delete replaced.replayId;
    return messages.map((m, index) => (index === known ? replaced : m));
  }

  if (isPairable(incoming)) {
    const partner = findVoiceTextPartner(messages, incoming);
    if (partner >= 0) {
      return messages.map((m, index) => (index === partner ? mergeVoiceAndText(m, incoming) : m));
    }
  }

  const incomingTime = messageTime(incoming);
  if (
    incoming.role === "assistant" &&
    incoming.kind === "text" &&
    incoming.queuedReplay === true &&
    incoming.ts !== undefined &&
    isFiniteNumber(incomingTime)
  ) {
    const candidates: number[] = [];
    messages.forEach((m, index) => {
      const time = messageTime(m);
      if (
        m.id.startsWith("db-") &&
        m.role === "assistant" &&
        !m.live &&
        m.ts !== undefined &&
        isFiniteNumber(time) &&
        m.content === incoming.content &&
        Math.abs(time - incomingTime) < QUEUED_REPLAY_MS &&
        m.replayId !== incoming.id &&
        !(m.absorbedIds ?? []).includes(incoming.id)
      ) {
        candidates.push(index);
      }
    });
    const target = closestBy(candidates, (index) => Math.abs(messageTime(messages[index]!)! - incomingTime), false);
    if (target !== undefined) {
      return messages.map((m, index) =>
        index === target
          ? { ...m, replayId: m.replayId ?? incoming.id, absorbedIds: uniqueIds([...(m.absorbedIds ?? []), incoming.id]) }
          : m,
      );
    }
  }

  return [...messages, incoming];
}

// ---------------------------------------------------------------------------
// A history page

const EVIDENCE_PREFIX = "Observed evidence (not a final human utterance): ";

function liveKey(conversationId: unknown, eventId: unknown, role: unknown): string {
  return JSON.stringify([conversationId, eventId, role]);
}

function liveRowMessage(row: HistoryRow): ChatMessage {
  const time = row.ts * 1000;
  const evidence = row.live?.event_kind === "observed_evidence";
  const text = row.text ?? "";
  return {
    id: row.id,
    role: evidence ? "session_meta" : row.role,
    kind: evidence ? "evidence" : "text",
    content: evidence && !text.startsWith("Observed evidence") ? EVIDENCE_PREFIX + text : text,
    ts: time,
    createdAt: formatClockTime(time),
    live: row.live!,
  };
}

/**
 * `refresh`: the page is for the conversation that earlier pages were merged
 * into (a reconnection, not a change of session); what the person sees
 * outside the page's span of time then stays.
 */
export function mergeHistory(
  pageRows: readonly (HistoryFrameRow | HistoryRow)[],
  messages: readonly ChatMessage[],
  archiveMatching = false,
  keepLocal = true,
  now: number = Date.now(),
  refresh = false,
): ChatMessage[] {
  const rows = normaliseHistoryRows(pageRows);
  const liveByKey = new Map<string, ChatMessage>();
  const pageConversations = new Set<unknown>();
  const plainRows: HistoryRow[] = [];
  for (const row of rows) {
    if (row.live) {
      pageConversations.add(row.live.conversation_id);
      liveByKey.set(liveKey(row.live.conversation_id, row.live.event_id, row.role), liveRowMessage(row));
    } else {
      plainRows.push(row);
    }
  }
  const keptLive: ChatMessage[] = [];
  const plainLocals: ChatMessage[] = [];
  for (const message of messages) {
    if (message.live) {
      const key = liveKey(message.live.conversation_id, message.live.event_id, message.role);
      if (pageConversations.has(message.live.conversation_id) && !liveByKey.has(key)) keptLive.push(message);
    } else if (!message.actionFrame) {
      plainLocals.push(message);
    }
  }
  const reconciled = reconcileHistoryRows(plainRows, plainLocals, archiveMatching, keepLocal, now, refresh);
  const merged = stableSortByTs([...reconciled, ...keptLive, ...liveByKey.values()]);
  return preservePendingActionMessages(messages, merged, keepLocal);
}

function isPendingAction(message: ChatMessage): boolean {
  return Boolean(message.actionFrame) && message.slashResult === undefined;
}

export function preservePendingActionMessages(
  localMessages: readonly ChatMessage[],
  mergedMessages: readonly ChatMessage[],
  keep = true,
): ChatMessage[] {
  if (!keep || !localMessages.some(isPendingAction)) return [...mergedMessages];
  let newestAnchor = -Infinity;
  for (const message of mergedMessages) {
    if (
      (message.role === "user" || message.role === "assistant") &&
      !message.actionFrame &&
      !isDraft(message) &&
      message.kind !== "evidence" &&
      message.status !== "sending" &&
      message.status !== "failed" &&
      isFiniteNumber(message.ts)
    ) {
      newestAnchor = Math.max(newestAnchor, message.ts);
    }
  }
  const ids = new Set(mergedMessages.map((m) => m.id));
  const added: ChatMessage[] = [];
  for (const message of localMessages) {
    if (!isPendingAction(message)) continue;
    if (ids.has(message.id) || !isFiniteNumber(message.ts)) continue;
    if (newestAnchor > message.ts) continue;
    ids.add(message.id);
    added.push(message);
  }
  if (added.length === 0) return [...mergedMessages];
  return stableSortByTs([...mergedMessages, ...added]);
}

// ---------------------------------------------------------------------------
// Reconciling rows with local messages

interface RowLink {
  row: HistoryRow;
  rowIndex: number;
  time: number;
  text: string;
  stem: string | null;
  archivedIds: ReadonlySet<string>;
  linked?: number;
}

const NONE: readonly number[] = [];

class LocalIndex {
  readonly used: boolean[];
  private readonly byId = new Map<string, number[]>();
  private readonly byContent = new Map<string, number[]>();
  private readonly byTranscript = new Map<string, number[]>();
  private readonly byAttachment = new Map<string, number[]>();

  constructor(readonly locals: readonly ChatMessage[]) {
    this.used = locals.map(() => false);
    locals.forEach((message, index) => {
      push(this.byId, message.id, index);
      if (message.outboxId !== undefined && message.outboxId !== message.id) push(this.byId, message.outboxId, index);
      if (message.sentAs !== undefined && message.sentAs !== message.id) push(this.byId, message.sentAs, index);
      push(this.byContent, message.content, index);
      if (message.transcript) push(this.byTranscript, message.transcript, index);
      for (const id of attachmentIds(message)) push(this.byAttachment, id, index);
    });
  }

  withId(id: string): readonly number[] {
    return this.byId.get(id) ?? NONE;
  }

  withContent(content: string): readonly number[] {
    return this.byContent.get(content) ?? NONE;
  }

  withTranscript(text: string): readonly number[] {
    return this.byTranscript.get(text) ?? NONE;
  }

  withAttachment(id: string): readonly number[] {
    return this.byAttachment.get(id) ?? NONE;
  }
}

function push(map: Map<string, number[]>, key: string, value: number): void {
  const list = map.get(key);
  if (list) {
    if (list[list.length - 1] !== value) list.push(value);
  } else {
    map.set(key, [value]);
  }
}

const NO_IDS: ReadonlySet<string> = new Set();

function archivedIdsOf(row: HistoryRow): ReadonlySet<string> {
  const archived = archivedOf(row, true);
  return archived.length === 0 ? NO_IDS : new Set(archived.map((a) => a.id));
}

function archivedOf(row: HistoryRow, archiveMatching: boolean): HistoryAttachment[] {
  if (!archiveMatching) return [];
  return (row.attachments ?? []).filter((a) => a.archived === true && Boolean(a.id));
}

export function reconcileHistoryRows(
  pageRows: readonly (HistoryFrameRow | HistoryRow)[],
  locals: readonly ChatMessage[],
  archiveMatching: boolean,
  keepLocal: boolean,
  now: number = Date.now(),
  refresh = false,
): ChatMessage[] {
  const rows = normaliseHistoryRows(pageRows);
  const index = new LocalIndex(locals);
  const known = new Set<string>();
  const links: RowLink[] = rows.map((row, rowIndex) => {
    known.add(row.id);
    if (row.client_id) known.add(row.client_id);
    const text = row.role === "assistant" ? stripAssistantMediaDirectives(row.text ?? "") : (row.text ?? "");
    return {
      row,
      rowIndex,
      time: row.ts * 1000,
      text,
      stem: splitRowStem(row.id),
      archivedIds: archivedIdsOf(row),
    };
  });

  const link = (entry: RowLink, local: number) => {
    entry.linked = local;
    index.used[local] = true;
    known.add(locals[local]!.id);
  };
  const free = (local: number, role: string) => !index.used[local] && locals[local]!.role === role;
  // A row that names a message sent from here by its id is that message,
  // whatever role the row gives it.
  const freeById = (local: number, role: string) => free(local, role) || (!index.used[local] && locals[local]!.sentAs !== undefined);
  const stemFits = (message: ChatMessage, stem: string | null) => {
    const own = splitRowStem(message.id);
    return own === null || own === stem;
  };

  // a. ids
  for (const entry of links) {
    const { row } = entry;
    if (index.withId(row.id).length === 0 && (!row.client_id || index.withId(row.client_id).length === 0)) continue;
    const byRowId = index
      .withId(row.id)
      .filter((i) => freeById(i, row.role) && (locals[i]!.id === row.id || locals[i]!.sentAs === row.id));
    const byClient = row.client_id
      ? index
          .withId(row.client_id)
          .filter(
            (i) =>
              freeById(i, row.role) &&
              (locals[i]!.id === row.client_id || locals[i]!.outboxId === row.client_id || locals[i]!.sentAs === row.client_id),
          )
      : [];
    const first = [...byRowId, ...byClient].sort((a, b) => a - b)[0];
    if (first !== undefined) link(entry, first);
  }

  // b. archived attachments
  if (archiveMatching) {
    for (const entry of links) {
      if (entry.linked !== undefined || entry.archivedIds.size === 0) continue;
      const matches = new Set<number>();
      for (const id of entry.archivedIds) {
        for (const i of index.withAttachment(id)) {
          const message = locals[i]!;
          if (free(i, entry.row.role) && !isDraft(message) && stemFits(message, entry.stem)) matches.add(i);
        }
      }
      if (matches.size === 1) link(entry, [...matches][0]!);
    }
  }

  // c. texts and transcripts
  for (const entry of links) {
    // Blank text says nothing about which message a row is.
    if (entry.linked !== undefined || isBlank(entry.text)) continue;
    if (index.withContent(entry.text).length === 0 && index.withTranscript(entry.text).length === 0) continue;
    const { row } = entry;
    const textCandidates = index.withContent(entry.text).filter((i) => {
      const message = locals[i]!;
      const time = messageTime(message);
      return (
        free(i, row.role) &&
        !isDraft(message) &&
        message.ts !== undefined &&
        isFiniteNumber(time) &&
        Math.abs(time - entry.time) < SAME_TEXT_MS &&
        (!hasAttachedMedia(message) || stemFits(message, entry.stem))
      );
    });
    let chosen: number | undefined;
    if (row.role === "assistant") {
      chosen = closestBy(textCandidates, (i) => Math.abs(messageTime(locals[i]!)! - entry.time), false);
    } else if (textCandidates.length === 1) {
      chosen = textCandidates[0];
    }
    if (chosen === undefined) {
      const transcriptCandidates = index.withTranscript(entry.text).filter((i) => {
        const message = locals[i]!;
        const time = messageTime(message);
        return (
          free(i, row.role) &&
          message.kind === "voice" &&
          message.ts !== undefined &&
          isFiniteNumber(time) &&
          Math.abs(time - entry.time) < TRANSCRIPT_MATCH_MS
        );
      });
      if (transcriptCandidates.length === 1) chosen = transcriptCandidates[0];
    }
    if (chosen !== undefined) link(entry, chosen);
  }

  // d. media alignment
  for (const role of ["user", "assistant"] as const) {
    const rowItems = links
      .filter((e) => e.row.role === role && e.linked === undefined && isFiniteNumber(e.row.ts))
      .sort((a, b) => a.time - b.time);
    const localItems: number[] = [];
    locals.forEach((message, i) => {
      const time = messageTime(message);
      if (
        free(i, role) &&
        !known.has(message.id) &&
        !isDraft(message) &&
        isFiniteNumber(message.ts) &&
        isFiniteNumber(time) &&
        splitRowStem(message.id) === null &&
        (hasAttachedMedia(message) || (!archiveMatching && role === "assistant" && hasVoiceNote(message)))
      ) {
        localItems.push(i);
      }
    });
    localItems.sort((a, b) => messageTime(locals[a]!)! - messageTime(locals[b]!)!);
    if (rowItems.length === 0 || localItems.length === 0) continue;
    const anchors = links
      .filter((e) => e.row.role === role && e.linked !== undefined && isFiniteNumber(messageTime(locals[e.linked]!)))
      .map((e) => ({ rowTime: e.time, localTime: messageTime(locals[e.linked!]!)! }));
    const pairs = alignMediaMessages(
      rowItems.map((e) => ({ time: e.time })),
      localItems.map((i) => ({ time: messageTime(locals[i]!)! })),
      (r, l) => {
        const rowTime = rowItems[r]!.time;
        const localTime = messageTime(locals[localItems[l]!]!)!;
        return anchors.every((a) => (rowTime - a.rowTime) * (localTime - a.localTime) >= 0);
      },
    );
    for (const [r, l] of pairs) link(rowItems[r]!, localItems[l]!);
  }

  const builder = new RowBuilder(locals, index, archiveMatching);
  const built: ChatMessage[] = [];
  for (const entry of links) {
    const message = builder.build(entry);
    const emptyAfterStrip =
      entry.row.role === "assistant" &&
      message.kind === "text" &&
      isBlank(message.content) &&
      (message.attachments ?? []).length === 0 &&
      !message.audioUri &&
      !message.imageUri &&
      !message.documentUri &&
      !isBlank(entry.row.text);
    if (!emptyAfterStrip) built.push(message);
  }

  const kept = keepLocals(links, locals, index, known, built, keepLocal && refresh, keepLocal, now);
  return stableSortByTs([...built, ...placedBeforeSharedRows(kept, links, locals)]);
}

// A live picture bears the time the window took it in, its row the time the
// agent stored it: a busy window takes pictures in long after the agent sent
// the next ones, and an agent's clock may run behind. So a kept message that
// the window showed before every message the page shares with it could sort
// in among the page's rows, or past its newest. Such messages stay before
// them: they move back together, keeping their spacing, by the difference of
// the first shared message's two times, and at least to before the earliest
// shared row.
function placedBeforeSharedRows(
  kept: readonly ChatMessage[],
  links: readonly RowLink[],
  locals: readonly ChatMessage[],
): ChatMessage[] {
  let firstShared: { local: number; time: number } | undefined;
  let earliestShared = Infinity;
  for (const { linked, time } of links) {
    if (linked === undefined || !isFiniteNumber(time)) continue;
    if (firstShared === undefined || linked < firstShared.local) firstShared = { local: linked, time };
    earliestShared = Math.min(earliestShared, time);
  }
  if (firstShared === undefined) return [...kept];
  const firstLocal = firstShared.local;
  const position = new Map(locals.map((message, i) => [message, i] as const));
  const shownBefore = (message: ChatMessage) => (position.get(message) ?? Infinity) < firstLocal && isFiniteNumber(message.ts);
  let latest = -Infinity;
  for (const message of kept) if (shownBefore(message)) latest = Math.max(latest, message.ts);
  if (latest < earliestShared) return [...kept];
  const enough = earliestShared - 1 - latest;
  const firstShownAt = locals[firstLocal]!.ts;
  const shift = isFiniteNumber(firstShownAt) ? Math.min(firstShared.time - firstShownAt, enough) : enough;
  return kept.map((message) => (shownBefore(message) ? { ...message, ts: message.ts + shift } : message));
}

class RowBuilder {
  constructor(
    private readonly locals: readonly ChatMessage[],
    private readonly index: LocalIndex,
    private readonly archiveMatching: boolean,
  ) {}

  build(entry: RowLink): ChatMessage {
    const { row } = entry;
    const linked = entry.linked !== undefined ? this.locals[entry.linked]! : undefined;
    const archived = archivedOf(row, this.archiveMatching);
    const working: ChatAttachment[] = linked?.attachments ? linked.attachments.map((a) => ({ ...a })) : [];

    const absorbedIds = this.absorbText(entry, linked, archived.length > 0);

    if (archived.length > 0) this.collectArchivedCopies(entry, archived, working);
    this.addLinkedAddresses(linked, archived, working);

    const usedEntries = new Set<number>();
    const resolved = archived.map((attachment) =>
      this.resolve(attachment, archived, working, usedEntries, row, linked),
    );
    const voiceNote = resolved.find((a) => a.kind === "audio" && a.voice === true);

    const time = entry.time;
    const message: ChatMessage = {
      id: row.id,
      role: row.role,
      kind: voiceNote || linked?.kind === "voice" || row.transcript ? "voice" : "text",
      content: this.content(entry, linked, archived),
      ts: time,
      createdAt: formatClockTime(time),
    };
    if (linked?.outboxId !== undefined) message.outboxId = linked.outboxId;
    if (linked?.replayId !== undefined) message.replayId = linked.replayId;
    if (linked?.replyTo !== undefined) message.replyTo = linked.replyTo;
    const absorbed = absorbedIds ?? linked?.absorbedIds;
    if (absorbed !== undefined) message.absorbedIds = absorbed;
    if (row.role === "user") message.status = "sent";
    if (linked?.sentAs !== undefined) {
      message.sentAs = linked.sentAs;
      if (linked.role !== row.role || linked.content.trim() !== entry.text.trim()) {
        console.warn("[Zun] a history row rewrites a message sent from this desktop; the message stays as it was sent");
        message.role = linked.role;
        message.content = linked.content;
        message.status = "sent";
      }
    }
    const transcript = row.transcript ?? linked?.transcript;
    if (transcript !== undefined) message.transcript = transcript;

    if (archived.length > 0) {
      message.attachments = [...resolved, ...working.filter((_, i) => !usedEntries.has(i))];
    } else if (linked) {
      if (linked.attachments !== undefined) message.attachments = linked.attachments.map((a) => ({ ...a }));
      if (linked.imageUri !== undefined) message.imageUri = linked.imageUri;
      if (linked.documentUri !== undefined) message.documentUri = linked.documentUri;
      if (linked.documentName !== undefined) message.documentName = linked.documentName;
      if (linked.documentMime !== undefined) message.documentMime = linked.documentMime;
      if (linked.documentSize !== undefined) message.documentSize = linked.documentSize;
    }
    if (linked?.audioUri || voiceNote) {
      const audioUri = linked?.audioUri ?? voiceNote?.uri;
      const durationMs = linked?.durationMs ?? voiceNote?.durationMs;
      if (audioUri !== undefined) message.audioUri = audioUri;
      if (durationMs !== undefined) message.durationMs = durationMs;
    }
    return message;
  }

  private absorbText(entry: RowLink, linked: ChatMessage | undefined, hasArchived: boolean): string[] | undefined {
    const { row } = entry;
    if (row.role !== "assistant" || isBlank(entry.text)) return undefined;
    const linkedIsMedia = linked !== undefined && (linked.kind !== "text" || hasAttachedMedia(linked));
    if (!linkedIsMedia && !hasArchived) return undefined;
    const candidates = this.index.withContent(entry.text).filter((i) => {
      const message = this.locals[i]!;
      const time = messageTime(message);
      return (
        !this.index.used[i] &&
        isPlainAssistantText(message) &&
        isFiniteNumber(time) &&
        Math.abs(time - entry.time) < SAME_TEXT_MS
      );
    });
    const chosen = closestBy(candidates, (i) => Math.abs(messageTime(this.locals[i]!)! - entry.time), false);
    if (chosen === undefined) return undefined;
    this.index.used[chosen] = true;
    const absorbed = this.locals[chosen]!;
    return uniqueIds([
      ...(linked?.absorbedIds ?? []),
      linked?.id,
      absorbed.id,
      ...(absorbed.absorbedIds ?? []),
    ]);
  }

  private collectArchivedCopies(entry: RowLink, archived: HistoryAttachment[], working: ChatAttachment[]): void {
    const hits: [number, number][] = [];
    const seen = new Set<number>();
    for (const attachment of archived) {
      for (const i of this.index.withAttachment(attachment.id)) {
        if (seen.has(i)) continue;
        seen.add(i);
        const message = this.locals[i]!;
        if (message.role !== entry.row.role) continue;
        const stem = splitRowStem(message.id);
        if (stem !== null && stem !== entry.stem) continue;
        (message.attachments ?? []).forEach((a, k) => {
          if (a.id && entry.archivedIds.has(a.id)) hits.push([i, k]);
        });
      }
    }
    hits.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    for (const [i, k] of hits) {
      const attachment = this.locals[i]!.attachments![k]!;
      const existing = working.findIndex((w) => w.id === attachment.id);
      if (existing >= 0) {
        const current = working[existing]!;
        const merged = { ...current };
        if (merged.uri === undefined && attachment.uri !== undefined) merged.uri = attachment.uri;
        if (merged.durationMs === undefined && attachment.durationMs !== undefined) {
          merged.durationMs = attachment.durationMs;
        }
        working[existing] = merged;
      } else {
        working.push({ ...attachment });
      }
    }
  }

  private addLinkedAddresses(
    linked: ChatMessage | undefined,
    archived: HistoryAttachment[],
    working: ChatAttachment[],
  ): void {
    if (!linked) return;
    const hasUri = (uri: string) => working.some((w) => w.uri === uri);
    if (linked.audioUri && archived.filter((a) => a.kind === "audio").length === 1 && !hasUri(linked.audioUri)) {
      working.push({ id: "", kind: "audio", name: "", mime: "audio/mp4", size: 0, uri: linked.audioUri });
    }
    if (archived.length === 0) return;
    // Entries added here carry no archive id (""): resolution matches them by kind and name.
    if (linked.imageUri && !hasUri(linked.imageUri)) {
      working.push({ id: "", kind: "image", name: "", mime: "image/jpeg", size: 0, uri: linked.imageUri });
    }
    if (linked.documentUri && !hasUri(linked.documentUri)) {
      working.push({
        id: "",
        kind: "document",
        name: linked.documentName ?? "",
        mime: linked.documentMime ?? "",
        size: linked.documentSize ?? 0,
        uri: linked.documentUri,
      });
    }
  }

  private resolve(
    attachment: HistoryAttachment,
    archived: HistoryAttachment[],
    working: ChatAttachment[],
    used: Set<number>,
    row: HistoryRow,
    linked: ChatMessage | undefined,
  ): ChatAttachment {
    const unused = (i: number) => !used.has(i);
    const kindFits = (entryKind: string) =>
      entryKind === attachment.kind || (attachment.kind === "audio" && entryKind === "document");
    let found = working.findIndex((w, i) => unused(i) && w.id === attachment.id);
    if (found < 0) {
      found = working.findIndex((w, i) => unused(i) && !w.id && kindFits(w.kind) && w.name === attachment.name);
    }
    if (found < 0) {
      const sameKind = working
        .map((w, i) => ({ w, i }))
        .filter(({ w, i }) => unused(i) && !w.id && w.kind === attachment.kind);
      const archivedSameKind = archived.filter((a) => a.kind === attachment.kind).length;
      if (sameKind.length === 1 && archivedSameKind === 1) found = sameKind[0]!.i;
    }
    const resolved: ChatAttachment = { ...attachment };
    const voice =
      attachment.kind === "audio" &&
      attachment.voice !== false &&
      (attachment.voice === true ||
        linked?.kind === "voice" ||
        Boolean(row.transcript) ||
        row.role === "assistant" ||
        /^voice[-_]/i.test(attachment.name));
    if (voice) resolved.voice = true;
    if (found >= 0) {
      used.add(found);
      const entry = working[found]!;
      const durationMs = attachment.durationMs ?? entry.durationMs;
      if (durationMs !== undefined) resolved.durationMs = durationMs;
      if (entry.uri !== undefined) resolved.uri = entry.uri;
    }
    return resolved;
  }

  private content(entry: RowLink, linked: ChatMessage | undefined, archived: HistoryAttachment[]): string {
    const { row } = entry;
    const firstTextCaption = archived.find((a) => typeof a.caption === "string")?.caption;
    if (row.role === "assistant" && archived.length > 0) {
      if (!isBlank(entry.text)) return entry.text;
      const nonBlank = archived.find((a) => typeof a.caption === "string" && !isBlank(a.caption))?.caption;
      return nonBlank ?? firstTextCaption ?? "";
    }
    if (firstTextCaption !== undefined) return firstTextCaption;
    if (linked && (hasAttachedMedia(linked) || linked.kind === "voice")) {
      return row.role === "assistant" && isBlank(linked.content) ? entry.text : linked.content;
    }
    return entry.text;
  }
}

function textKey(message: ChatMessage): string {
  return `${message.role}\n${message.content}`;
}

// An interrupted draft gives way to the agent's stored reply: one that goes on
// from the draft's text, or any reply from the draft's time on.
function pageHasAnswerFor(draft: ChatMessage, built: readonly ChatMessage[]): boolean {
  const start = draft.content.trim();
  return built.some(
    (message) =>
      message.role === "assistant" &&
      ((start !== "" && message.content.trimStart().startsWith(start)) || (isFiniteNumber(message.ts) && message.ts >= draft.ts)),
  );
}

function keepLocals(
  links: readonly RowLink[],
  locals: readonly ChatMessage[],
  index: LocalIndex,
  known: ReadonlySet<string>,
  built: readonly ChatMessage[],
  keepOutside: boolean,
  keepLocal: boolean,
  now: number,
): ChatMessage[] {
  // What is kept is the window's own: a first page into an empty window keeps nothing.
  if (locals.length === 0) return [];
  const rowTimes = links.map((e) => e.time).filter(isFiniteNumber);
  const newestRow = rowTimes.length > 0 ? Math.max(...rowTimes) : undefined;
  const earliestRow = rowTimes.length > 0 ? Math.min(...rowTimes) : undefined;
  const pageStems = new Set(links.map((e) => e.stem).filter((s): s is string => s !== null));

  const builtArchivedIds = new Set<string>();
  const builtAssistantTimes = new Map<string, number[]>();
  for (const message of built) {
    if (message.role !== "assistant") continue;
    for (const a of message.attachments ?? []) if (a.archived && a.id) builtArchivedIds.add(a.id);
    const times = builtAssistantTimes.get(message.content) ?? [];
    if (message.ts !== undefined) times.push(message.ts);
    builtAssistantTimes.set(message.content, times);
  }

  const builtTexts = new Set(built.map(textKey));

  // Every dropped link leaves its half reply behind; the newest one is enough
  // to tell the person that a reply was cut short.
  let lastInterrupted = -1;
  locals.forEach((message, i) => {
    if (index.used[i] || known.has(message.id) || message.draft !== true || message.interrupted !== true) return;
    if (pageHasAnswerFor(message, built)) return;
    if (lastInterrupted < 0 || !(message.ts < locals[lastInterrupted]!.ts)) lastInterrupted = i;
  });

  const kept: ChatMessage[] = [];
  locals.forEach((message, i) => {
    if (index.used[i] || known.has(message.id)) return;
    if (message.outboxId !== undefined && known.has(message.outboxId)) return;

    const attachments = message.attachments ?? [];
    if (
      message.role === "assistant" &&
      (message.kind === "image" || message.kind === "voice" || message.kind === "document") &&
      isBlank(message.content) &&
      attachments.length > 0 &&
      attachments.every((a) => a.archived === true && a.id !== undefined && builtArchivedIds.has(a.id))
    ) {
      return;
    }
    if (isPlainAssistantText(message)) {
      const time = messageTime(message);
      const repeats = builtAssistantTimes.get(message.content) ?? [];
      if (isFiniteNumber(time) && repeats.some((t) => Math.abs(t - time) < SAME_TEXT_MS)) return;
    }

    const ts = message.ts;
    const stem = splitRowStem(message.id);
    const recentUserText =
      keepLocal &&
      message.role === "user" &&
      message.status === "sent" &&
      stem === null &&
      !hasAttachedMedia(message) &&
      message.kind !== "voice" &&
      isFiniteNumber(ts) &&
      ts <= now &&
      now - ts < RECENT_USER_TEXT_MS &&
      (newestRow === undefined || ts >= newestRow - RECENT_USER_ROW_SLACK_MS);
    const media =
      (hasAttachedMedia(message) || hasVoiceNote(message)) &&
      !isDraft(message) &&
      isFiniteNumber(ts) &&
      earliestRow !== undefined &&
      ts >= earliestRow - MEDIA_PAGE_MARGIN_MS &&
      (stem === null || pageStems.has(stem));
    const draft = message.draft === true && (message.interrupted !== true || i === lastInterrupted);
    const unsent = message.role === "user" && (message.status === "sending" || message.status === "failed");
    // A refreshing page covers only its own span of time: what the person
    // already sees outside it is not contradicted by it and stays, unless the
    // page holds the same words (the same message under another id). A row
    // of an earlier page is a row of its own, whatever its words. A picture
    // or file is the page's only by its archive id (linked or dropped above):
    // one that came live before the page's span is on no page asked for
    // later, so dropping it here would lose it for good.
    const carriesMedia = hasAttachedMedia(message) || hasVoiceNote(message);
    const outsidePage =
      keepOutside &&
      !isDraft(message) &&
      isFiniteNumber(ts) &&
      (earliestRow === undefined || newestRow === undefined || ts < earliestRow || ts > newestRow) &&
      (stem !== null || carriesMedia || !builtTexts.has(textKey(message)));
    const task =
      message.role === "assistant" &&
      message.task === true &&
      isFiniteNumber(ts) &&
      ts <= now &&
      now - ts < TASK_REPLY_MS;
    if (recentUserText || media || draft || unsent || task || outsidePage) kept.push(message);
  });
  return kept;
}
