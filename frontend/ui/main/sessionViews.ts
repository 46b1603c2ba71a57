// The active agent's session list as the sidebar reads it. The rows come from
// the agent as they are: a row without a key cannot be opened and is left
// out; a missing title or time reads as empty. A row's preview is the last
// message of that session where the program has one: what was last seen of
// that session's loaded history, else the agent's own text on the row. Only a
// session whose history came back empty is known to be empty.
import type { SessionItem } from "../../core/agentPool";
import { type MarkdownBlock, parseMarkdownBlocks, parseMarkdownInline, textCut } from "../chat/markdown";
import type { MessageView, SessionView } from "../snapshot";

const PREVIEW_CHARS = 120;
// Enough of a long message to fill a preview line; the rest is never parsed.
const PREVIEW_SOURCE_CHARS = 2_000;

function inlineText(markdown: string): string {
  return parseMarkdownInline(markdown)
    .map((token) => token.text)
    .join("");
}

function blockText(block: MarkdownBlock): string {
  switch (block.type) {
    case "code":
      return block.code;
    case "table":
      return block.headers.map(inlineText).join(" ");
    case "list":
      return block.items.map(inlineText).join(" ");
    default:
      return inlineText(block.text);
  }
}

/** A message's text as a person reads it in the bubble, without the markdown's marks. */
function readableText(text: string): string {
  const source = text.slice(0, textCut(text, PREVIEW_SOURCE_CHARS));
  return parseMarkdownBlocks(source).map(blockText).join(" ");
}

function oneLine(text: string): string {
  const line = text.replace(/\s+/gu, " ").trim();
  return Array.from(line).slice(0, PREVIEW_CHARS).join("");
}

/** The line that stands for a conversation: its last message's text, else that message's file names. */
export function lastMessagePreview(messages: readonly MessageView[]): string {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i]!;
    if (message.role === "system") continue;
    const text = oneLine(readableText(message.text));
    if (text !== "") return text;
    const files = oneLine((message.attachments ?? []).map((attachment) => attachment.name).join(", "));
    if (files !== "") return files;
  }
  return "";
}

export function sessionViews(
  items: readonly SessionItem[],
  agentId: string,
  /** Per session key, the last message seen of its loaded history; empty for a history that held none. */
  loadedPreviews: ReadonlyMap<string, string> = new Map(),
  /** Per session key, the time in milliseconds of the newest message the window saw of it. */
  seenActivity: ReadonlyMap<string, number> = new Map(),
): SessionView[] {
  return items.flatMap((item): SessionView[] => {
    const key = item.session_key;
    if (typeof key !== "string" || key === "") return [];
    const title = typeof item.title === "string" ? item.title : "";
    const lastTs = typeof item.last_ts === "number" && Number.isFinite(item.last_ts) ? item.last_ts : 0;
    const listed = typeof item.preview === "string" ? oneLine(item.preview) : "";
    const loaded = loadedPreviews.get(key);
    // The session was last active at the newer of what the list says and what the window saw since.
    const updatedAt = Math.max(lastTs * 1000, seenActivity.get(key) ?? 0);
    const view: SessionView = { id: key, title, agentId, preview: loaded || listed, updatedAt };
    if (loaded === "" && listed === "") view.empty = true;
    return [view];
  });
}
