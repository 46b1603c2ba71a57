// Pages of a conversation's history before the oldest row shown: asked for
// one at a time while the agent says it holds more, and put above what the
// conversation already shows without touching it.

import type { ChatMessage } from "./chatMessage";
import type { HistoryRow } from "./codec";
import { mergeHistory } from "./history";
import type { AgentSlot, AgentViewState, OlderHistoryRequest } from "./poolTypes";

/** The rows a page is asked for, and the most of an older page that is taken. */
export const HISTORY_PAGE_ROWS = 50;
/**
 * The most of a conversation's newest page that is taken: agents send their
 * whole recent conversation there, thousands of rows, which the window is
 * built to hold; a page past this would only freeze it.
 */
export const NEWEST_PAGE_ROWS = 5_000;
/** An older page not come by then is given up, so that the next scroll asks again. */
export const OLDER_PAGE_DEADLINE_MS = 20_000;

// The last request for the conversation shown, answered or given up or not.
function olderRequestOf(state: AgentViewState): OlderHistoryRequest | null {
  const request = state.olderRequest;
  return request !== null && request.epoch === state.sessionEpoch ? request : null;
}

/** The request still under way for the conversation shown, if any: none once refused or past its deadline. */
export function pendingOlderRequest(state: AgentViewState, now: number): OlderHistoryRequest | null {
  const request = olderRequestOf(state);
  return request !== null && request.failure === null && now - request.askedAt < OLDER_PAGE_DEADLINE_MS ? request : null;
}

/** Why the last older page of the conversation shown was refused; null when it was not. */
export function olderRequestFailure(state: AgentViewState): string | null {
  return olderRequestOf(state)?.failure ?? null;
}

/**
 * An agent error that names the older page's request: the request fails,
 * and stays failed (no scroll asks again by itself) until the person asks.
 * False for any other error.
 */
export function olderHistoryRefused(state: AgentViewState, req: unknown, code: string): boolean {
  const request = olderRequestOf(state);
  if (request === null || request.req === null || request.failure !== null || req !== request.req) return false;
  request.failure = code;
  return true;
}

/** When the request under way is given up; null without one. */
export function olderRequestDeadline(state: AgentViewState, now: number): number | null {
  const request = pendingOlderRequest(state, now);
  return request === null ? null : request.askedAt + OLDER_PAGE_DEADLINE_MS;
}

function rowTime(row: HistoryRow): number | null {
  return typeof row.ts === "number" && Number.isFinite(row.ts) ? row.ts : null;
}

/**
 * The newest `limit` rows of a page, in the page's order, and whether any
 * were left out. A row without a time counts as the oldest.
 */
export function capPageRows(rows: readonly HistoryRow[], limit: number = HISTORY_PAGE_ROWS): { rows: HistoryRow[]; cut: boolean } {
  if (rows.length <= limit) return { rows: [...rows], cut: false };
  const newest = rows
    .map((row, index) => ({ index, time: rowTime(row) ?? -Infinity }))
    .sort((a, b) => b.time - a.time || b.index - a.index)
    .slice(0, limit)
    .map((entry) => entry.index)
    .sort((a, b) => a - b);
  return { rows: newest.map((index) => rows[index]!), cut: true };
}

/** The rows of an answer that lie before the time asked for; the others are not the answer's to give. */
export function rowsBefore(rows: readonly HistoryRow[], beforeTs: number): HistoryRow[] {
  return rows.filter((row) => {
    const time = rowTime(row);
    return time !== null && time < beforeTs;
  });
}

/** The time of the page's oldest row, in the agent's own seconds; null without a timed row. */
export function oldestRowSeconds(rows: readonly HistoryRow[]): number | null {
  let oldest: number | null = null;
  for (const row of rows) {
    if (typeof row.ts === "number" && Number.isFinite(row.ts) && (oldest === null || row.ts < oldest)) oldest = row.ts;
  }
  return oldest;
}

/**
 * The older request a page of the session `key` answers, if any. Pages come
 * back in the order they were asked for: with no newest page asked for, the
 * page is the older one's answer whatever rows it holds (also after its
 * deadline); with one asked for too, only a page wholly before the time
 * asked for is.
 */
export function olderRequestAnswered(
  state: AgentViewState,
  key: string,
  rows: readonly HistoryRow[],
  currentRequested: boolean,
): OlderHistoryRequest | null {
  const request = olderRequestOf(state);
  if (request === null || key !== request.sessionKey || key !== state.activeSessionKey) return null;
  if (!currentRequested) return request;
  return rows.every((row) => typeof row.ts === "number" && row.ts < request.beforeTs) ? request : null;
}

/** Asks for the page before the oldest row shown; false when there is nothing to ask or a page is on its way. */
export function askOlderHistory(slot: AgentSlot, currentRequested: boolean, now: number): boolean {
  const { state } = slot;
  if (!state.hasOlderHistory || state.oldestRowTs === null || state.activeSessionKey === "") return false;
  // The newest page is on its way and will say where the conversation starts.
  if (currentRequested || pendingOlderRequest(state, now) !== null) return false;
  let req: unknown;
  try {
    req = slot.socket.requestHistory(state.activeSessionKey, state.oldestRowTs, HISTORY_PAGE_ROWS);
  } catch {
    return false;
  }
  state.olderRequest = {
    sessionKey: state.activeSessionKey,
    beforeTs: state.oldestRowTs,
    epoch: state.sessionEpoch,
    askedAt: now,
    req: typeof req === "string" ? req : null,
    failure: null,
  };
  return true;
}

/** The rows of an older page above the messages shown; a row already shown is not shown twice. */
export function mergeOlderPage(
  rows: readonly HistoryRow[],
  messages: readonly ChatMessage[],
  archiveMatching: boolean,
  now: number,
): ChatMessage[] {
  const shown = new Set<string>();
  for (const message of messages) {
    for (const id of [message.id, message.replayId, message.outboxId, message.sentAs, ...(message.absorbedIds ?? [])]) {
      if (id !== undefined) shown.add(id);
    }
  }
  const fresh = rows.filter((row) => !(typeof row.id === "string" && shown.has(row.id)) && !(typeof row.client_id === "string" && shown.has(row.client_id)));
  const older = mergeHistory(fresh, [], archiveMatching, false, now);
  if (older.length === 0) return [...messages];
  // A message of the person's that never went out is on no page: it sits at
  // the top of what is shown when it is older than all of it, and there it
  // would stay above the rows of the page that its time lies among.
  const pageEnd = Math.max(...older.map((message) => message.ts));
  const placed = [...older];
  let first = 0;
  while (first < messages.length && isUnsentOwn(messages[first]!) && messages[first]!.ts < pageEnd) {
    const unsent = messages[first]!;
    const at = placed.findIndex((message) => message.ts > unsent.ts);
    placed.splice(at < 0 ? placed.length : at, 0, unsent);
    first += 1;
  }
  return [...placed, ...messages.slice(first)];
}

function isUnsentOwn(message: ChatMessage): boolean {
  return message.role === "user" && (message.status === "failed" || message.status === "sending");
}
