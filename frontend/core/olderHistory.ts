// Pages of a conversation's history before the oldest row shown: asked for
// one at a time while the agent says it holds more, and put above what the
// conversation already shows without touching it.

import type { ChatMessage } from "./chatMessage";
import type { HistoryRow } from "./codec";
import { mergeHistory } from "./history";
import type { AgentSlot, AgentViewState, OlderHistoryRequest } from "./poolTypes";

/** The request still under way for the conversation shown, if any. */
export function pendingOlderRequest(state: AgentViewState): OlderHistoryRequest | null {
  const request = state.olderRequest;
  return request !== null && request.epoch === state.sessionEpoch ? request : null;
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
 * Whether a page of the session `key` is the answer to the request under way:
 * pages come back in the order they were asked for, and every row of the
 * answer lies before the time asked for, where a newest page would not.
 */
export function answersOlderRequest(state: AgentViewState, key: string, rows: readonly HistoryRow[]): boolean {
  const request = pendingOlderRequest(state);
  if (request === null || key !== request.sessionKey || key !== state.activeSessionKey) return false;
  return rows.every((row) => typeof row.ts === "number" && row.ts < request.beforeTs);
}

/** Asks for the page before the oldest row shown; false when there is nothing to ask or a page is on its way. */
export function askOlderHistory(slot: AgentSlot, currentRequested: boolean): boolean {
  const { state } = slot;
  if (!state.hasOlderHistory || state.oldestRowTs === null || state.activeSessionKey === "") return false;
  // The newest page is on its way and will say where the conversation starts.
  if (currentRequested || pendingOlderRequest(state) !== null) return false;
  try {
    slot.socket.requestHistory(state.activeSessionKey, state.oldestRowTs);
  } catch {
    return false;
  }
  state.olderRequest = { sessionKey: state.activeSessionKey, beforeTs: state.oldestRowTs, epoch: state.sessionEpoch };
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
  return older.length === 0 ? [...messages] : [...older, ...messages];
}
