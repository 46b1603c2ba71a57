// Artifacts are the code blocks and tables that an agent's replies carry; the
// inspector shows each one full size.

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

export function extractArtifacts(messages: readonly MessageView[]): Artifact[] {
  const artifacts: Artifact[] = [];
  for (const message of messages) {
    const text = message.text;
    let position = 0;
    let n = 0;
    while (position < text.length) {
      FENCE.lastIndex = position;
      TABLE.lastIndex = position;
      const fence = FENCE.exec(text);
      const table = TABLE.exec(text);
      if (!fence && !table) break;
      const useTable = table !== null && (fence === null || table.index < fence.index);
      const id = `${message.id}-${n++}`;
      if (useTable) {
        artifacts.push({ id, kind: "table", title: "Таблица", content: table[0], createdAt: message.createdAt });
        position = table.index + table[0].length;
      } else {
        artifacts.push(fencedArtifact(id, fence![1]!, fence![2]!, message.createdAt));
        position = fence!.index + fence![0].length;
      }
    }
  }
  return artifacts;
}
