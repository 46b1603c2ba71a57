// Find in the current dialog: every hit of the query in the messages, and the
// step from one hit to the next.
import type { MessageView } from "../snapshot";

export interface SearchHit {
  messageId: string;
  /** The hit's running number within its message, from 0. */
  matchIndexInMessage: number;
  /** Positions in the message's searchable text. */
  start: number;
  end: number;
  snippet: string;
}

export type StepDirection = "next" | "prev";

const SNIPPET_CONTEXT = 24;

/** What a message can be found by: its text and the texts of its action card. */
export function searchableText(message: MessageView): string {
  return [message.text, message.approval?.title, message.approval?.command, message.clarify?.question]
    .filter((part): part is string => typeof part === "string" && part !== "")
    .join("\n");
}

interface Folded {
  text: string;
  /** For each unit of the folded text, where its letter starts and ends in the original. */
  from: number[];
  to: number[];
}

// A few letters lower-case to more units than they had ("İ" to "i̇"), so the
// folded text is built letter by letter and remembers where each came from;
// hits and snippets then point into the text as the user wrote it.
function fold(text: string): Folded {
  let folded = "";
  const from: number[] = [];
  const to: number[] = [];
  let at = 0;
  for (const letter of text) {
    const lower = letter.toLocaleLowerCase("ru-RU");
    const end = at + letter.length;
    for (let i = 0; i < lower.length; i++) {
      from.push(at);
      to.push(end);
    }
    folded += lower;
    at = end;
  }
  return { text: folded, from, to };
}

export function searchChat(messages: readonly MessageView[], query: string): SearchHit[] {
  const needle = fold(query.trim()).text;
  if (needle === "") return [];
  const hits: SearchHit[] = [];
  for (const message of messages) {
    const original = searchableText(message);
    const folded = fold(original);
    let matchIndexInMessage = 0;
    for (let found = folded.text.indexOf(needle); found >= 0; found = folded.text.indexOf(needle, found + needle.length)) {
      const start = folded.from[found]!;
      const end = folded.to[found + needle.length - 1]!;
      hits.push({
        messageId: message.id,
        matchIndexInMessage: matchIndexInMessage++,
        start,
        end,
        snippet: original.slice(Math.max(0, start - SNIPPET_CONTEXT), Math.min(original.length, end + SNIPPET_CONTEXT)),
      });
    }
  }
  return hits;
}

/** The index of the hit to show after a step; −1 when there is none. */
export function stepMatch(current: number, count: number, direction: StepDirection): number {
  if (count <= 0) return -1;
  if (!Number.isInteger(current) || current < 0 || current >= count) return direction === "next" ? 0 : count - 1;
  return direction === "next" ? (current + 1) % count : (current - 1 + count) % count;
}
