// The active agent's session list as the sidebar reads it. The rows come from
// the agent as they are: a row without a key cannot be opened and is left
// out; a missing title or time reads as empty.
import type { SessionItem } from "../../core/agentPool";
import type { SessionView } from "../snapshot";

export function sessionViews(items: readonly SessionItem[], agentId: string): SessionView[] {
  return items.flatMap((item): SessionView[] => {
    const key = item.session_key;
    if (typeof key !== "string" || key === "") return [];
    const title = typeof item.title === "string" ? item.title : "";
    const lastTs = typeof item.last_ts === "number" && Number.isFinite(item.last_ts) ? item.last_ts : 0;
    return [{ id: key, title, agentId, preview: "", updatedAt: lastTs * 1000 }];
  });
}
