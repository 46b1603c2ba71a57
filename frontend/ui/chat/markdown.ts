// The small markdown dialect agents write in. Block structure is flat on
// purpose: agents rarely nest, and a flat model keeps streamed half-written
// replies from jumping between layouts as lines arrive.

import { splitPipeCells } from "../inspector/table";

export type TableAlignment = "left" | "center" | "right";

export type MarkdownBlock =
  | { type: "paragraph"; text: string }
  | { type: "code"; code: string; showLanguageLabel: false }
  | { type: "heading"; level: 1 | 2 | 3 | 4; text: string }
  | { type: "table"; headers: string[]; alignments: TableAlignment[]; rows: string[][]; rawMarkdown: string }
  | { type: "blockquote"; text: string }
  | { type: "list"; ordered: boolean; items: string[] };

export type InlineToken =
  | { type: "text" | "code" | "bold" | "italic"; text: string }
  | { type: "link"; text: string; href: string };

/** Cells of one pipe-table row; "\|" is a literal pipe inside a cell. */
export const splitTableRow: (line: string) => string[] = splitPipeCells;

const ALIGNMENT_CELL = /^:?-{2,}:?$/;

/** The alignments of a delimiter row, or null when the line is no delimiter row. */
export function parseTableAlignments(line: string): TableAlignment[] | null {
  if (!line.includes("|") && !line.includes("-")) return null;
  const alignments: TableAlignment[] = [];
  for (const cell of splitTableRow(line)) {
    const compact = cell.replace(/\s+/g, "");
    if (!ALIGNMENT_CELL.test(compact)) return null;
    const left = compact.startsWith(":");
    const right = compact.endsWith(":");
    alignments.push(left && right ? "center" : right ? "right" : "left");
  }
  return alignments;
}

export function isTableStart(lines: readonly string[], i: number): boolean {
  const header = lines[i];
  const delimiter = lines[i + 1];
  if (header === undefined || delimiter === undefined || !header.includes("|")) return false;
  const alignments = parseTableAlignments(delimiter);
  if (alignments === null) return false;
  const cells = splitTableRow(header).length;
  return cells >= 2 && cells === alignments.length;
}

const FENCE_OPEN = /^(`{3,}|~{3,})/;
const HEADING = /^(#{1,4})\s+([\s\S]+)$/;
const BULLET_ITEM = /^[-*+]\s+/;
const ORDERED_ITEM = /^\d+\.\s+/;

function fitCells(cells: string[], width: number): string[] {
  const fitted = cells.slice(0, width);
  while (fitted.length < width) fitted.push("");
  return fitted;
}

function isFenceClose(line: string, fenceChar: string, fenceLength: number): boolean {
  const t = line.trim();
  if (t.length < fenceLength) return false;
  for (const ch of t) if (ch !== fenceChar) return false;
  return true;
}

export function parseMarkdownBlocks(text?: string | null): MarkdownBlock[] {
  const lines = (text ?? "").replace(/\r\n/g, "\n").split("\n");
  const blocks: MarkdownBlock[] = [];
  let paragraph: string[] = [];

  const flush = () => {
    const joined = paragraph.join("\n").trim();
    paragraph = [];
    if (joined !== "") blocks.push({ type: "paragraph", text: joined });
  };

  // Takes lines from `start` while their trimmed text matches `marker`,
  // returning each with the marker cut off.
  const takeItems = (start: number, marker: RegExp): [string[], number] => {
    const items: string[] = [];
    let j = start;
    while (j < lines.length && marker.test(lines[j]!.trim())) {
      items.push(lines[j]!.trim().replace(marker, ""));
      j++;
    }
    return [items, j];
  };

  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    const t = line.trim();

    if (t === "") {
      flush();
      i++;
      continue;
    }

    const fence = FENCE_OPEN.exec(t);
    if (fence) {
      flush();
      const fenceChar = fence[1]![0]!;
      const fenceLength = fence[1]!.length;
      const body: string[] = [];
      i++;
      while (i < lines.length && !isFenceClose(lines[i]!, fenceChar, fenceLength)) body.push(lines[i++]!);
      i++; // the closing fence, or past the end when it never came
      blocks.push({ type: "code", code: body.join("\n").replace(/\n+$/, ""), showLanguageLabel: false });
      continue;
    }

    const heading = HEADING.exec(t);
    if (heading) {
      flush();
      const level = heading[1]!.length as 1 | 2 | 3 | 4;
      blocks.push({ type: "heading", level, text: heading[2]!.trim() });
      i++;
      continue;
    }

    if (isTableStart(lines, i)) {
      flush();
      const headers = splitTableRow(line);
      const alignments = parseTableAlignments(lines[i + 1]!)!;
      const raw = [line, lines[i + 1]!];
      const rows: string[][] = [];
      let j = i + 2;
      while (j < lines.length && lines[j]!.trim() !== "" && lines[j]!.includes("|")) {
        raw.push(lines[j]!);
        rows.push(fitCells(splitTableRow(lines[j]!), headers.length));
        j++;
      }
      blocks.push({ type: "table", headers, alignments, rows, rawMarkdown: raw.join("\n") });
      i = j;
      continue;
    }

    if (t.startsWith(">")) {
      flush();
      const [quoted, next] = takeItems(i, /^>\s?/);
      blocks.push({ type: "blockquote", text: quoted.join("\n").trim() });
      i = next;
      continue;
    }

    const listMarker = BULLET_ITEM.test(t) ? BULLET_ITEM : ORDERED_ITEM.test(t) ? ORDERED_ITEM : null;
    if (listMarker) {
      flush();
      const [items, next] = takeItems(i, listMarker);
      blocks.push({ type: "list", ordered: listMarker === ORDERED_ITEM, items });
      i = next;
      continue;
    }

    paragraph.push(line);
    i++;
  }
  flush();
  return blocks;
}

// One alternation, earliest position first; at one position the alternatives
// are tried in this order: code, bold, link, italic. Links take only web and
// mail addresses so an agent's text can never carry a script address.
const INLINE =
  /`([^`]+)`|\*\*([^*]+)\*\*|\[([^\]]+)\]\(((?:https?:\/\/|mailto:)[^)\s]+)\)|\*([^*\n]+)\*/g;

export function parseMarkdownInline(text: string): InlineToken[] {
  const tokens: InlineToken[] = [];
  let last = 0;
  for (const match of text.matchAll(INLINE)) {
    const start = match.index;
    if (start > last) tokens.push({ type: "text", text: text.slice(last, start) });
    if (match[1] !== undefined) tokens.push({ type: "code", text: match[1] });
    else if (match[2] !== undefined) tokens.push({ type: "bold", text: match[2] });
    else if (match[3] !== undefined) tokens.push({ type: "link", text: match[3], href: match[4]! });
    else tokens.push({ type: "italic", text: match[5]! });
    last = start + match[0].length;
  }
  if (last < text.length || tokens.length === 0) tokens.push({ type: "text", text: text.slice(last) });
  return tokens;
}
