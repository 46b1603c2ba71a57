// Artifacts are the code blocks and tables that an agent's replies carry; the
// inspector shows each one full size.

import { ARTIFACTS_PER_MESSAGE } from "../chat/messageBudget";
import type { MessageView } from "../snapshot";

export type ArtifactKind = "code" | "diff" | "table" | "html" | "svg" | "markdown" | "image" | "pdf";

export interface Artifact {
  id: string;
  kind: ArtifactKind;
  title: string;
  content: string;
  language?: string;
  filePath?: string;
  mime?: string;
  createdAt: number;
}

export interface SessionFile {
  id: string;
  name: string;
  mime: string;
  sizeBytes: number;
  sha256?: string;
  localPath?: string;
  direction: "in" | "out";
  createdAt: number;
}

const FENCE = /```([^`\n]*)\n([\s\S]*?)(?:```|$(?![\s\S]))/g;
// A header line, an alignment line (which may be followed by blank or
// pipe-only lines), then one or more pipe lines.
const TABLE = /^\|[^\n]*\n\|[|:\- \t\r\n]*\n(?:\|[^\n]*(?:\n|$(?![\s\S])))*\|[^\n]*(?=\n|$(?![\s\S]))/gm;

function fenceKind(info: string): ArtifactKind {
  const name = info.trim().toLowerCase();
  if (name === "diff" || name === "html" || name === "svg") return name;
  return "code";
}

/** A fenced block as the inspector shows it: its info text says its kind and language. */
export function fencedArtifact(id: string, infoText: string, content: string, createdAt: number): Artifact {
  const info = infoText.trim();
  const artifact: Artifact = { id, kind: fenceKind(info), title: info || "Фрагмент кода", content, createdAt };
  if (info) artifact.language = info;
  return artifact;
}

// The next match of `pattern` at or after `position`. A match found earlier
// that still lies ahead is the same one, so a text is searched once for each
// form and not again after every block: searching anew for a table after each
// of a hundred thousand fences took minutes.
function nextMatch(pattern: RegExp, text: string, position: number, known: RegExpExecArray | null | undefined) {
  if (known === null || (known !== undefined && known.index >= position)) return known;
  pattern.lastIndex = position;
  return pattern.exec(text);
}

/**
 * The code blocks and tables of the messages. A message gives at most as many
 * as its bubble shows as cards, and a run of empty fenced blocks gives one, as
 * the bubble shows it.
 */
export function extractArtifacts(messages: readonly MessageView[]): Artifact[] {
  const artifacts: Artifact[] = [];
  for (const message of messages) {
    const text = message.text;
    let position = 0;
    let n = 0;
    let fence: RegExpExecArray | null | undefined;
    let table: RegExpExecArray | null | undefined;
    let emptyFenceEnd = -1;
    while (position < text.length && n < ARTIFACTS_PER_MESSAGE) {
      fence = nextMatch(FENCE, text, position, fence);
      table = nextMatch(TABLE, text, position, table);
      if (!fence && !table) break;
      if (table && (!fence || table.index < fence.index)) {
        artifacts.push({ id: `${message.id}-${n++}`, kind: "table", title: "Таблица", content: table[0], createdAt: message.createdAt });
        position = table.index + table[0].length;
        continue;
      }
      const found = fence!;
      position = found.index + found[0].length;
      const empty = found[2] === "";
      const followsEmpty = emptyFenceEnd >= 0 && text.slice(emptyFenceEnd, found.index).trim() === "";
      emptyFenceEnd = empty ? position : -1;
      if (empty && followsEmpty) continue;
      artifacts.push(fencedArtifact(`${message.id}-${n++}`, found[1]!, found[2]!, message.createdAt));
    }
  }
  return artifacts;
}
