// Markdown pipe tables and delimited text (CSV, TSV, semicolons) for the
// inspector's table view.

export type CellAlignment = "left" | "center" | "right";

export interface ParsedTable {
  headers: string[];
  rows: string[][];
  alignments: CellAlignment[];
  format: "markdown" | "csv";
}

export function splitPipeCells(row: string): string[] {
  let text = row.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  // Slices between the pipes rather than a character at a time: agents send
  // tables of thousands of rows.
  const cells: string[] = [];
  let cell = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 92 && text.charCodeAt(i + 1) === 124) {
      cell += `${text.slice(start, i)}|`;
      i++;
      start = i + 1;
    } else if (code === 124) {
      cells.push((cell + text.slice(start, i)).trim());
      cell = "";
      start = i + 1;
    }
  }
  cells.push((cell + text.slice(start)).trim());
  return cells;
}

const ALIGNMENT_CELL = /^:?-{2,}:?$/;

export function isAlignmentRow(row: string): boolean {
  const trimmed = row.trim();
  if (!trimmed.includes("-")) return false;
  const cells = splitPipeCells(trimmed);
  return cells.length > 0 && cells.every((cell) => ALIGNMENT_CELL.test(cell.trim()));
}

function alignmentOf(cell: string): CellAlignment {
  const c = cell.trim();
  if (c.startsWith(":") && c.endsWith(":")) return "center";
  if (c.endsWith(":")) return "right";
  return "left";
}

function fit(cells: string[], width: number): string[] {
  const out = cells.slice(0, width);
  while (out.length < width) out.push("");
  return out;
}

export function parseDelimitedRows(text: string, delimiter: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  const endField = () => {
    row.push(field.trim());
    field = "";
  };
  const endRow = () => {
    endField();
    if (row.some((cell) => cell !== "")) rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (ch === '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch === '"') {
      quoted = true;
    } else if (ch === delimiter) {
      endField();
    } else if (ch === "\n") {
      endRow();
    } else {
      field += ch;
    }
  }
  endRow();
  return rows;
}

export function parseTable(text: string): ParsedTable {
  const normalised = text.replace(/\r\n/g, "\n");
  const lines = normalised
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length >= 2 && lines[0]!.includes("|") && isAlignmentRow(lines[1]!)) {
    const headers = splitPipeCells(lines[0]!);
    return {
      headers,
      alignments: splitPipeCells(lines[1]!).map(alignmentOf),
      rows: lines.slice(2).map((line) => fit(splitPipeCells(line), headers.length)),
      format: "markdown",
    };
  }
  const first = lines[0] ?? "";
  const delimiter = first.includes("\t") ? "\t" : first.includes(";") && !first.includes(",") ? ";" : ",";
  const [headers = [], ...rest] = parseDelimitedRows(normalised, delimiter);
  return {
    headers,
    rows: rest.map((cells) => fit(cells, headers.length)),
    alignments: headers.map(() => "left"),
    format: "csv",
  };
}
