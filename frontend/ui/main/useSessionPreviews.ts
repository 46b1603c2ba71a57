// What the window last saw of each session's history, per agent, so a
// session's row keeps its last message after the person opened another one.
import { useMemo, useRef } from "preact/hooks";
import type { MessageView } from "../snapshot";
import { lastMessagePreview } from "./sessionViews";

// Each preview goes to the session its messages name: the window may be drawn
// with a session already opened while its list still holds the last one's.
// `loadedSessionKey`: the session whose history page the messages are built
// on, empty while that page is still to come.
export function useSessionPreviews(
  agentId: string,
  messages: readonly MessageView[],
  loadedSessionKey: string,
): ReadonlyMap<string, string> {
  const byAgent = useRef(new Map<string, Map<string, string>>());
  const previews = agentEntry(byAgent.current, agentId);
  // The window renders far more often than its message list changes.
  const preview = useMemo(() => lastMessagePreview(messages), [messages]);
  const sessionKey = messages.at(-1)?.sessionId ?? "";
  if (sessionKey !== "" && preview !== "") previews.set(sessionKey, preview);
  // Its history came and holds nothing: that session is known to be empty.
  else if (messages.length === 0 && loadedSessionKey !== "" && !previews.has(loadedSessionKey)) previews.set(loadedSessionKey, "");
  return previews;
}

/**
 * Per session, the time of the newest message the window saw of it. The
 * agent's session list is asked for at a welcome and a change of session, so
 * messages that came since are newer than the time it names.
 */
export function useSessionActivity(agentId: string, messages: readonly MessageView[]): ReadonlyMap<string, number> {
  const byAgent = useRef(new Map<string, Map<string, number>>());
  const activity = agentEntry(byAgent.current, agentId);
  const newest = useMemo(() => newestBySession(messages), [messages]);
  for (const [session, time] of newest) {
    if (time > (activity.get(session) ?? 0)) activity.set(session, time);
  }
  return activity;
}

/** What the window keeps for one agent, per session key. */
function agentEntry<T>(byAgent: Map<string, Map<string, T>>, agentId: string): Map<string, T> {
  let entry = byAgent.get(agentId);
  if (!entry) {
    entry = new Map();
    byAgent.set(agentId, entry);
  }
  return entry;
}

function newestBySession(messages: readonly MessageView[]): Map<string, number> {
  const newest = new Map<string, number>();
  for (const message of messages) {
    const time = message.createdAt;
    if (message.sessionId === "" || !Number.isFinite(time)) continue;
    if (time > (newest.get(message.sessionId) ?? 0)) newest.set(message.sessionId, time);
  }
  return newest;
}
