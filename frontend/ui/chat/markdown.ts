// The small markdown dialect agents write in. Block structure is flat on
// purpose: agents rarely nest, and a flat model keeps streamed half-written
// replies from jumping between layouts as lines arrive.

import { splitPipeCells } from "../inspector/table";

export type TableAlignment = "left" | "center" | "right";

export type MarkdownBlock =
  | { type: "paragraph"; text: string }
  | { type: "code"; code: string; showLanguageLabel: false; language?: string }
  | { type: "heading"; level: 1 | 2 | 3 | 4; text: string }
  | { type: "table"; headers: string[]; alignments: TableAlignment[]; rows: string[][]; rawMarkdown: string }
  | { type: "blockquote"; text: string }
  | { type: "list"; ordered: boolean; items: string[] }
  | { type: "plain"; text: string };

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

// A loop rather than /\n+$/: that pattern restarts at every line feed of a
// long run that does not end the text, which is quadratic in the run.
function withoutTrailingLineFeeds(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 10) end--;
  return text.slice(0, end);
}

/**
 * How much of one text is read as markdown; the rest is one "plain" block,
 * shown as it stands. Formatting is linear in the text, but a message many
 * times this size would still cost seconds to format and far more to lay out.
 */
export const MARKDOWN_MAX_CHARS = 131_072;

/** Where a text longer than `limit` is cut: at a line break in its second half, else at the limit, never inside a surrogate pair. */
export function textCut(text: string, limit: number): number {
  if (text.length <= limit) return text.length;
  const lineBreak = text.lastIndexOf("\n", limit);
  if (lineBreak > limit / 2) return lineBreak;
  const code = text.charCodeAt(limit - 1);
  return code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit;
}

/**
 * What a reader of the blocks does with each one as it is read: shows it,
 * leaves it out, or shows the text from that block on as it stands.
 */
export type BlockVerdict = "show" | "skip" | "plain";
export type BlockJudge = (block: MarkdownBlock) => BlockVerdict;

const SHOW_ALL: BlockJudge = () => "show";

export function parseMarkdownBlocks(text?: string | null, judge: BlockJudge = SHOW_ALL): MarkdownBlock[] {
  const whole = text ?? "";
  const cut = textCut(whole, MARKDOWN_MAX_CHARS);
  if (cut < whole.length) {
    const rest = whole.slice(cut).replace(/^\n+/, "");
    return [...parseMarkdownText(whole.slice(0, cut), judge), ...(rest === "" ? [] : [{ type: "plain" as const, text: rest }])];
  }
  return parseMarkdownText(whole, judge);
}

function parseMarkdownText(text: string, judge: BlockJudge): MarkdownBlock[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const blocks: MarkdownBlock[] = [];
  let paragraph: string[] = [];
  let paragraphStart = 0;

  // Hands the block read from line `start` to the judge; false once the rest
  // of the text has become one plain block and reading stops.
  const emit = (block: MarkdownBlock, start: number): boolean => {
    const verdict = judge(block);
    if (verdict === "show") blocks.push(block);
    if (verdict !== "plain") return true;
    const rest = lines.slice(start).join("\n").trimEnd();
    if (rest !== "") blocks.push({ type: "plain", text: rest });
    return false;
  };

  const flush = (): boolean => {
    const joined = paragraph.join("\n").trim();
    paragraph = [];
    return joined === "" || emit({ type: "paragraph", text: joined }, paragraphStart);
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
      if (!flush()) return blocks;
      i++;
      continue;
    }

    const fence = FENCE_OPEN.exec(t);
    if (fence) {
      if (!flush()) return blocks;
      const start = i;
      const fenceChar = fence[1]![0]!;
      const fenceLength = fence[1]!.length;
      const body: string[] = [];
      i++;
      while (i < lines.length && !isFenceClose(lines[i]!, fenceChar, fenceLength)) body.push(lines[i++]!);
      i++; // the closing fence, or past the end when it never came
      const code: MarkdownBlock = { type: "code", code: withoutTrailingLineFeeds(body.join("\n")), showLanguageLabel: false };
      // The info text after the fence says what the block holds (a diff opens as one).
      const language = t.slice(fence[1]!.length).trim();
      if (language !== "") code.language = language;
      if (!emit(code, start)) return blocks;
      continue;
    }

    const heading = HEADING.exec(t);
    if (heading) {
      if (!flush()) return blocks;
      const level = heading[1]!.length as 1 | 2 | 3 | 4;
      if (!emit({ type: "heading", level, text: heading[2]!.trim() }, i)) return blocks;
      i++;
      continue;
    }

    if (isTableStart(lines, i)) {
      if (!flush()) return blocks;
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
      if (!emit({ type: "table", headers, alignments, rows, rawMarkdown: raw.join("\n") }, i)) return blocks;
      i = j;
      continue;
    }

    if (t.startsWith(">")) {
      if (!flush()) return blocks;
      const [quoted, next] = takeItems(i, /^>\s?/);
      if (!emit({ type: "blockquote", text: quoted.join("\n").trim() }, i)) return blocks;
      i = next;
      continue;
    }

    const listMarker = BULLET_ITEM.test(t) ? BULLET_ITEM : ORDERED_ITEM.test(t) ? ORDERED_ITEM : null;
    if (listMarker) {
      if (!flush()) return blocks;
      const [items, next] = takeItems(i, listMarker);
      if (!emit({ type: "list", ordered: listMarker === ORDERED_ITEM, items }, i)) return blocks;
      i = next;
      continue;
    }

    if (paragraph.length === 0) paragraphStart = i;
    paragraph.push(line);
    i++;
  }
  flush();
  return blocks;
}

// A single left-to-right scan. At each position the forms are tried in this
// order: code, bold, link, italic; the earliest form that closes wins and its
// text is not parsed again. Links take only web and mail addresses, their
// scheme in any case, so an agent's text can never carry a script address.
//
// The scan stays linear in the text whatever an agent sends: the next
// backtick, star and line feed are each looked up once for a stretch of text
// (NextOf), and a link attempt reads no further than the next "[" (its text
// and its address both stop there), so no character is read again by the
// attempts that start after it.

const BACKTICK = 96;
const STAR = 42;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;
const OPEN_PAREN = 40;
const CLOSE_PAREN = 41;
const LINE_FEED = 10;
const LINK_SCHEMES = ["https://", "http://", "mailto:"] as const;

/** The characters JavaScript's \s matches. */
function isSpace(code: number): boolean {
  return (
    (code >= 9 && code <= 13) ||
    code === 32 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** The next place of one character at or after a position that only grows. */
class NextOf {
  private at = -2;
  constructor(
    private readonly text: string,
    private readonly char: string,
  ) {}
  from(position: number): number {
    if (this.at !== -1 && this.at < position) this.at = this.text.indexOf(this.char, position);
    return this.at === -1 ? Infinity : this.at;
  }
}

/** The end (after ")") of a link that starts with "[" at `start`, or -1. */
function linkEnd(text: string, start: number): { end: number; label: string; href: string } | null {
  let close = start + 1;
  while (close < text.length) {
    const code = text.charCodeAt(close);
    if (code === OPEN_BRACKET || code === CLOSE_BRACKET || code === LINE_FEED) break;
    close++;
  }
  if (close === start + 1 || text.charCodeAt(close) !== CLOSE_BRACKET || text.charCodeAt(close + 1) !== OPEN_PAREN) {
    return null;
  }
  const hrefStart = close + 2;
  const scheme = LINK_SCHEMES.find((prefix) => text.slice(hrefStart, hrefStart + prefix.length).toLowerCase() === prefix);
  if (scheme === undefined) return null;
  let end = hrefStart + scheme.length;
  while (end < text.length) {
    const code = text.charCodeAt(end);
    if (code === CLOSE_PAREN || code === OPEN_BRACKET || isSpace(code)) break;
    end++;
  }
  if (end === hrefStart + scheme.length || text.charCodeAt(end) !== CLOSE_PAREN) return null;
  return { end: end + 1, label: text.slice(start + 1, close), href: text.slice(hrefStart, end) };
}

export function parseMarkdownInline(whole: string): InlineToken[] {
  // Past the markdown limit the text stands as it is (see parseMarkdownBlocks).
  const text = whole.length > MARKDOWN_MAX_CHARS ? whole.slice(0, textCut(whole, MARKDOWN_MAX_CHARS)) : whole;
  const tokens: InlineToken[] = [];
  const backtick = new NextOf(text, "`");
  const star = new NextOf(text, "*");
  const lineFeed = new NextOf(text, "\n");
  let last = 0;
  let i = 0;
  const take = (token: InlineToken, end: number): void => {
    if (i > last) tokens.push({ type: "text", text: text.slice(last, i) });
    tokens.push(token);
    last = end;
    i = end;
  };
  while (i < text.length) {
    const code = text.charCodeAt(i);
    if (code === BACKTICK) {
      const close = backtick.from(i + 1);
      if (close !== Infinity && close > i + 1) {
        take({ type: "code", text: text.slice(i + 1, close) }, close + 1);
        continue;
      }
    } else if (code === STAR) {
      const close = star.from(i + 1);
      if (close === i + 1) {
        // "**": bold when a star pair closes it after some text.
        const inner = star.from(i + 2);
        if (inner !== Infinity && inner > i + 2 && text.charCodeAt(inner + 1) === STAR) {
          take({ type: "bold", text: text.slice(i + 2, inner) }, inner + 2);
          continue;
        }
      } else if (close !== Infinity && lineFeed.from(i + 1) > close) {
        take({ type: "italic", text: text.slice(i + 1, close) }, close + 1);
        continue;
      }
    } else if (code === OPEN_BRACKET) {
      const link = linkEnd(text, i);
      if (link) {
        take({ type: "link", text: link.label, href: link.href }, link.end);
        continue;
      }
    }
    i++;
  }
  if (last < whole.length || tokens.length === 0) tokens.push({ type: "text", text: whole.slice(last) });
  return tokens;
}
