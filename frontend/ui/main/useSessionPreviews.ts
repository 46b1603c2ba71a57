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
  let previews = byAgent.current.get(agentId);
  if (!previews) {
    previews = new Map();
    byAgent.current.set(agentId, previews);
  }
  // The window renders far more often than its message list changes.
  const preview = useMemo(() => lastMessagePreview(messages), [messages]);
  const sessionKey = messages.at(-1)?.sessionId ?? "";
  if (sessionKey !== "" && preview !== "") previews.set(sessionKey, preview);
  // Its history came and holds nothing: that session is known to be empty.
  else if (messages.length === 0 && loadedSessionKey !== "" && !previews.has(loadedSessionKey)) previews.set(loadedSessionKey, "");
  return previews;
}
