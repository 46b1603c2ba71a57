// Which of an agent's sessions the sidebar lists, and in what order.
import type { SessionView } from "../snapshot";

// A title or preview the agent left out must not break the list.
function fold(text: string | undefined): string {
  return typeof text === "string" ? text.toLocaleLowerCase("ru-RU") : "";
}

/** Sessions whose title or preview holds the query; pinned first, then newest first. */
export function filterSessions(sessions: readonly SessionView[], query: string): SessionView[] {
  const needle = fold(query.trim());
  const kept =
    needle === "" ? [...sessions] : sessions.filter((s) => fold(s.title).includes(needle) || fold(s.preview).includes(needle));
  return kept.sort((a, b) => Number(b.pinned === true) - Number(a.pinned === true) || b.updatedAt - a.updatedAt);
}
