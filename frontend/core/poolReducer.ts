// Reduces every event of an agent's connection into that agent's view state.
// Synchronous except for media, whose files are written first; a medium that
// is ready only after a session change, or after its slot was replaced, is
// dropped.

import type { ChatActionFrame, ChatAttachment, ChatMessage } from "./chatMessage";
import type { HistoryRow } from "./codec";
import { createDesktopMediaPort, incomingAgentImage, incomingAgentMedia, type AgentMediaFrame } from "./agentMedia";
import { mergeHistory } from "./history";
import {
  NEWEST_PAGE_ROWS,
  capPageRows,
  mergeOlderPage,
  oldestRowSeconds,
  olderHistoryRefused,
  olderRequestAnswered,
  rowsBefore,
} from "./olderHistory";
import type { AgentSlot, PoolFrame, PoolSocketEvent, PoolState, SessionItem } from "./poolTypes";
import { besideOwnMessages } from "./ownMessages";
import {
  CURRENT_HISTORY,
  askCurrentHistory,
  forgetCurrentHistoryWait,
  historyAnswered,
  historyRefused,
  refusesCurrentHistory,
} from "./currentHistory";
import { isToolProgressMessage } from "./toolProgress";
import { errorMessage } from "./errorMessage";
import { FRAME_TOO_LARGE_CODE } from "./connection/types";

const SESSION_RESET = /^(?:\u2728\s*)?Session reset[!\s]/i;
const MEDIA_EVENTS = new Set(["image", "document", "voice"]);

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function logWarn(what: string, error: unknown): void {
  console.warn(`[Zun] ${what}:`, errorMessage(error));
}

/** The feature names a welcome lists; anything else in the list is not a feature. */
export function featuresOf(frame: PoolFrame | null | undefined): string[] {
  return frame && Array.isArray(frame.features) ? frame.features.filter((feature): feature is string => typeof feature === "string") : [];
}

function requestCurrentHistory(pool: PoolState, slot: AgentSlot, withSessions: boolean): void {
  askCurrentHistory(pool, slot);
  if (!withSessions) return;
  try {
    slot.socket.requestSessions();
  } catch {
    // As above.
  }
}

function isActive(pool: PoolState, slot: AgentSlot): boolean {
  return pool.activeDeviceId === slot.deviceId;
}

function objectsOnly<T>(value: unknown): T[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter((item) => typeof item === "object" && item !== null) as T[];
}

export function resetConversation(pool: PoolState, slot: AgentSlot): void {
  const { state } = slot;
  state.newSessionPending = false;
  state.sessionEpoch++;
  state.messages = [];
  if (state.activeSessionKey) state.retiredSessionKeys.add(state.activeSessionKey);
  state.activeSessionKey = "";
  state.resetAwaitsSessionKey = true;
  state.requestedHistory.clear();
  state.historyFailure = null;
  pool.approvalIdsOf(slot).clear();
  state.liveState = null;
  slot.outbox.clearFailed().catch((error) => logWarn("failed outbox entries not cleared", error));
  requestCurrentHistory(pool, slot, true);
}

function reduceSessions(pool: PoolState, slot: AgentSlot, frame: PoolFrame): void {
  const { state } = slot;
  state.sessions = objectsOnly<SessionItem>(frame.items) ?? [];
  const active = state.sessions.find((item) => item.active === true && text(item.session_key) !== "");
  if (!active) return;
  const key = active.session_key;
  // The agent answers in order: a list sent after its reset reply names the
  // conversation the reset began, also when the agent kept the old key for it.
  const firstAfterReset = state.resetAwaitsSessionKey === true;
  state.resetAwaitsSessionKey = false;
  if (firstAfterReset && state.activeSessionKey === "" && state.retiredSessionKeys.has(key)) {
    state.retiredSessionKeys.delete(key);
    state.activeSessionKey = key;
    return;
  }
  if (state.retiredSessionKeys.has(key) || key === state.activeSessionKey) return;
  if (state.activeSessionKey === "") {
    state.activeSessionKey = key;
    return;
  }
  pool.rotateSession(slot, key);
  if (state.openedSession === "" || state.openedSession === "current") requestCurrentHistory(pool, slot, false);
}

function reduceSessionOpened(pool: PoolState, slot: AgentSlot, frame: PoolFrame): void {
  const { state } = slot;
  const key = text(frame.session_key);
  if (state.activeSessionKey && state.activeSessionKey !== key) state.retiredSessionKeys.add(state.activeSessionKey);
  // The person went back to a session left earlier: its pages count again.
  state.retiredSessionKeys.delete(key);
  state.newSessionPending = false;
  state.resetAwaitsSessionKey = false;
  state.sessionEpoch++;
  state.requestedHistory.clear();
  state.historyFailure = null;
  state.openedSession = "current";
  state.activeSessionKey = key;
  state.messages = [];
  state.liveState = null;
  state.typing = false;
  pool.approvalIdsOf(slot).clear();
  requestCurrentHistory(pool, slot, true);
}

/** Returns false when the page is ignored (no notification). */
function reduceHistory(pool: PoolState, slot: AgentSlot, frame: PoolFrame): boolean {
  const { state } = slot;
  const key = text(frame.session_key);
  if (key === "" || state.retiredSessionKeys.has(key)) return false;
  const page = (objectsOnly<HistoryRow>(frame.messages) ?? []) as HistoryRow[];
  const archiveMatching = featuresOf(state.welcome).includes("archive_get");
  const requested = state.requestedHistory.has(CURRENT_HISTORY);
  const older = olderRequestAnswered(state, key, page, requested);
  if (older !== null) {
    state.olderRequest = null;
    // Only rows before the time asked for belong above what is shown, and only a page's worth of them.
    const { rows, cut } = capPageRows(rowsBefore(page, older.beforeTs));
    state.messages = mergeOlderPage(rows, state.messages, archiveMatching, pool.now());
    state.oldestRowTs = oldestRowSeconds(rows) ?? state.oldestRowTs;
    state.hasOlderHistory = (frame.has_more === true || cut) && rows.length > 0;
    return true;
  }
  const { rows, cut } = capPageRows(page, NEWEST_PAGE_ROWS);
  const current = state.activeSessionKey === "" || state.activeSessionKey === key;
  if (current && state.activeSessionKey === "" && !requested) return false;
  if (!current) {
    if (!requested) return false;
    pool.rotateSession(slot, key);
  }
  state.requestedHistory.delete(CURRENT_HISTORY);
  historyAnswered(slot);
  // A page for the conversation an earlier page built, with no session
  // change since (a reconnection), merges into what the person sees.
  const refresh = current && state.pageEpoch === state.sessionEpoch;
  state.messages = mergeHistory(rows, state.messages, archiveMatching, current, pool.now(), refresh);
  // A newer page of the conversation already shown further back says nothing
  // about where it starts.
  const pageOldest = oldestRowSeconds(rows);
  if (!refresh || state.oldestRowTs === null || (pageOldest !== null && pageOldest <= state.oldestRowTs)) {
    state.oldestRowTs = pageOldest;
    state.hasOlderHistory = (frame.has_more === true || cut) && pageOldest !== null;
  }
  state.pageEpoch = state.sessionEpoch;
  state.activeSessionKey = key;
  const approvals = pool.approvalIdsOf(slot);
  approvals.clear();
  for (const message of state.messages) {
    if (message.actionFrame?.t === "approval" && message.slashResult === undefined) approvals.add(message.actionFrame.id);
  }
  return true;
}

function reduceAction(pool: PoolState, slot: AgentSlot, frame: PoolFrame): void {
  const id = text(frame.id);
  if (frame.t === "approval") pool.approvalIdsOf(slot).add(id);
  pool.append(slot, {
    id,
    role: "assistant",
    kind: "text",
    content: text(frame.t === "approval" ? frame.description : frame.question),
    actionFrame: {
      ...frame,
      t: frame.t === "approval" ? "approval" : "clarify",
      id,
      choices: Array.isArray(frame.choices) ? frame.choices : [],
    } as ChatActionFrame,
    ts: pool.now(),
    createdAt: "",
  });
}

function isKnownMessage(messages: readonly ChatMessage[], id: string): boolean {
  return messages.some((m) => m.id === id || m.replayId === id || (m.absorbedIds ?? []).includes(id));
}

function reduceMedia(pool: PoolState, slot: AgentSlot, event: PoolSocketEvent): void {
  const epoch = slot.state.sessionEpoch;
  pool
    .persistMedia(slot.deviceId, event)
    .then((persisted) => {
      if (!persisted || pool.slots.get(slot.deviceId) !== slot || slot.state.sessionEpoch !== epoch) return;
      const messages = slot.state.messages;
      const message = besideOwnMessages(messages, persisted);
      const attachmentIds = new Set((message.attachments ?? []).map((a) => a.id).filter((id) => id !== ""));
      const knownById = isKnownMessage(messages, message.id);
      const knownByAttachment = messages.some((m) => (m.attachments ?? []).some((a) => a.id !== "" && attachmentIds.has(a.id)));
      // A medium that a message already shows by its archive id is not shown twice.
      if (knownByAttachment && !knownById) return;
      pool.append(slot, message);
      if (!knownById && !knownByAttachment && !isActive(pool, slot)) slot.state.unreadCount++;
      pool.notify();
      pool.settlePictures();
    })
    .catch((error) => logWarn("agent media dropped", error));
}

function reduceReply(pool: PoolState, slot: AgentSlot, frame: PoolFrame): void {
  const { state } = slot;
  const content = text(frame.text);
  if (state.newSessionPending && SESSION_RESET.test(content.trim())) resetConversation(pool, slot);
  const draftId = text(frame.draft_id);
  if (draftId) state.messages = state.messages.filter((m) => m.role === "user" || m.id !== `draft-${draftId}`);
  const id = text(frame.id);
  const known = state.messages.some((m) => m.id === id || m.replayId === id);
  const role = frame.role === "user" ? "user" : "assistant";
  const own = state.messages.find((m) => m.sentAs !== undefined && (m.sentAs === id || m.id === id));
  if (own !== undefined) {
    // What the person sent from here stays as sent; the agent's echo of it changes nothing.
    if (own.role !== role || own.content.trim() !== content.trim()) {
      console.warn("[Zun] an agent message reuses the id of a message sent from this desktop; it is not shown");
    }
    return;
  }
  const seconds = frame.ts;
  const message: ChatMessage = {
    id,
    role,
    kind: "text",
    content,
    ts: typeof seconds === "number" && Number.isFinite(seconds) ? seconds * 1000 : pool.now(),
    createdAt: "",
  };
  if (typeof frame.reply_to === "string" || frame.reply_to === null) message.replyTo = frame.reply_to;
  const attachments = objectsOnly<ChatAttachment>(frame.attachments);
  if (attachments) message.attachments = attachments;
  if (frame.queued === true) message.queuedReplay = true;
  if (frame.task === true) message.task = true;
  if (isToolProgressMessage(content)) message.tool = "progress";
  pool.append(slot, message);
  if (!known && role !== "user" && !isActive(pool, slot)) state.unreadCount++;
  state.typing = false;
}

// Gives the same list back when no message matches, and copies only the
// messages that change, so views built from the others stay valid.
function updateMessages(
  messages: ChatMessage[],
  matches: (message: ChatMessage) => boolean,
  update: (message: ChatMessage) => ChatMessage,
): ChatMessage[] {
  let next: ChatMessage[] | null = null;
  for (let index = 0; index < messages.length; index++) {
    const message = messages[index]!;
    if (!matches(message)) continue;
    next ??= messages.slice();
    next[index] = update(message);
  }
  return next ?? messages;
}

// A reply that was still streaming when the link went down will never be
// finished on this link: it stops counting as streaming and is marked.
function endStreaming(state: AgentSlot["state"]): void {
  state.typing = false;
  state.messages = updateMessages(
    state.messages,
    (m) => m.draft === true && m.interrupted !== true,
    (m) => ({ ...m, interrupted: true }),
  );
}

/** Applies one event; returns whether the pool's listeners must hear of it. */
export function reduceSocketEvent(pool: PoolState, slot: AgentSlot, event: PoolSocketEvent): boolean {
  const { state } = slot;
  const frame = event.frame ?? { t: event.type };
  switch (event.type) {
    case "state":
      state.connection = event.state ?? state.connection;
      state.activeServer = slot.socket.getActiveServer();
      if (state.connection === "connected") state.offlineReason = null;
      else if (state.connection === "pairing") state.offlineReason = "pairing_ended";
      if (state.connection !== "connected") {
        endStreaming(state);
        // A page asked for on the link that went is asked for again by the next welcome.
        forgetCurrentHistoryWait(slot);
        // A page asked for on a link that went down never comes.
        state.olderRequest = null;
      }
      return true;
    case "welcome": {
      if (frame.device_id !== slot.deviceId) return false;
      state.welcome = frame;
      const agentName = text(frame.agent_name);
      slot.profile = { ...slot.profile, agentName };
      if (featuresOf(frame).includes("history")) requestCurrentHistory(pool, slot, true);
      pool.store
        .updateAgentWelcomeMeta(slot.deviceId, { agentName })
        .catch((error) => logWarn("agent name not stored", error));
      return true;
    }
    case "session_state":
      state.liveState = frame;
      return true;
    case "typing":
      state.typing = frame.on === true;
      return true;
    case "sessions":
      reduceSessions(pool, slot, frame);
      return true;
    case "error":
      // Kept through the back-off that follows, until a welcome or the end of the pairing.
      if (frame.code === "unauthorized" && state.connection !== "connected") state.offlineReason = "refused";
      if (frame.code === FRAME_TOO_LARGE_CODE) state.frameRefused = true;
      // Plain or sealed, an error that names the page's request fails that request only.
      if (refusesCurrentHistory(slot, frame.req)) historyRefused(pool, slot, text(frame.code) || "error");
      olderHistoryRefused(state, frame.req, text(frame.code) || "error");
      return true;
    case "live":
      if (frame.t === "live.error" && frame.reason === "wrong_conversation") requestCurrentHistory(pool, slot, true);
      return true;
    case "session_opened":
      reduceSessionOpened(pool, slot, frame);
      return true;
    case "history":
      return reduceHistory(pool, slot, frame);
    case "approval":
    case "clarify":
      reduceAction(pool, slot, frame);
      return true;
    case "confirm_result":
      if (frame.success === true) {
        const id = text(frame.id);
        pool.approvalIdsOf(slot).delete(id);
        state.messages = updateMessages(
          state.messages,
          (m) => m.actionFrame?.id === id,
          (m) => ({ ...m, slashResult: text(frame.choice) }),
        );
      }
      return true;
    case "transcript":
      state.messages = updateMessages(
        state.messages,
        (m) => m.id === frame.for_id,
        (m) => ({ ...m, transcript: text(frame.text) }),
      );
      return true;
    case "ack":
      // The outbox alone says whether one of its messages reached the agent.
      state.messages = updateMessages(
        state.messages,
        (m) => m.id === frame.id && m.status !== "sent" && m.outboxId === undefined,
        (m) => ({ ...m, status: "sent" }),
      );
      return true;
    case "draft":
      pool.append(slot, {
        id: `draft-${text(frame.id)}`,
        role: "assistant",
        kind: "text",
        content: text(frame.text),
        draft: true,
        createdAt: "",
        ts: pool.now(),
      });
      return true;
    case "message":
      reduceReply(pool, slot, frame);
      return true;
    default:
      if (MEDIA_EVENTS.has(event.type)) reduceMedia(pool, slot, event);
      return true;
  }
}

/** The pool's default media step: files under the agent's own folder. */
export async function persistAgentMedia(
  deviceId: string,
  event: PoolSocketEvent,
  receivedAt: number = Date.now(),
): Promise<ChatMessage | null> {
  const frame = (event.frame ?? { t: event.type }) as AgentMediaFrame;
  const port = createDesktopMediaPort(deviceId);
  if (event.type === "image") return incomingAgentImage(frame, port, receivedAt);
  if (event.type === "voice" && frame.preview === true) return null;
  return incomingAgentMedia(frame, port, receivedAt);
}
