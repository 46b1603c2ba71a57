// What the window last saw of each session's history, per agent, so a
// session's row keeps its last message after the person opened another one.
import { useMemo, useRef } from "preact/hooks";
import type { MessageView } from "../snapshot";
import { lastMessagePreview } from "./sessionViews";

export function useSessionPreviews(agentId: string, sessionKey: string, messages: readonly MessageView[]): ReadonlyMap<string, string> {
  const byAgent = useRef(new Map<string, Map<string, string>>());
  let previews = byAgent.current.get(agentId);
  if (!previews) {
    previews = new Map();
    byAgent.current.set(agentId, previews);
  }
  // The window renders far more often than its message list changes.
  const preview = useMemo(() => lastMessagePreview(messages), [messages]);
  if (sessionKey !== "" && preview !== "") previews.set(sessionKey, preview);
  return previews;
}
