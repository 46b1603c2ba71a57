// Unified diffs with old and new line numbers for the inspector's diff view.

export interface DiffLine {
  kind: "file-header" | "hunk" | "meta" | "add" | "del" | "context";
  text: string;
  oldLineNum: number | null;
  newLineNum: number | null;
}

export interface ParsedDiff {
  lines: DiffLine[];
  additions: number;
  deletions: number;
  hunks: number;
  files: string[];
}

const HUNK = /^@@\s+-(\d+)(?:,\d+)?\s+\+(\d+)(?:,\d+)?\s+@@/;
const GIT_HEADER_FILE = /\sb\/(.*)$/;
const HEADER_PREFIXES = ["--- ", "index ", "new file mode", "deleted file mode", "rename from", "rename to"];

export function parseUnifiedDiff(text: string): ParsedDiff {
  const result: ParsedDiff = { lines: [], additions: 0, deletions: 0, hunks: 0, files: [] };
  let oldLine: number | null = null;
  let newLine: number | null = null;
  // A set beside the list: a diff of many files must not cost their number squared.
  const seen = new Set<string>();
  const addFile = (name: string) => {
    if (name === "" || name === "/dev/null" || seen.has(name)) return;
    seen.add(name);
    result.files.push(name);
  };
  const push = (kind: DiffLine["kind"], line: string, oldNum: number | null = null, newNum: number | null = null) =>
    result.lines.push({ kind, text: line, oldLineNum: oldNum, newLineNum: newNum });

  for (const line of text.replace(/\r\n/g, "\n").split("\n")) {
    if (line.startsWith("diff --git ")) {
      const file = GIT_HEADER_FILE.exec(line);
      if (file) addFile(file[1]!.trim());
      oldLine = null;
      newLine = null;
      push("file-header", line);
    } else if (line.startsWith("+++ ")) {
      addFile(line.slice(4).trim().replace(/^b\//, ""));
      push("file-header", line);
    } else if (HEADER_PREFIXES.some((prefix) => line.startsWith(prefix))) {
      push("file-header", line);
    } else if (HUNK.test(line)) {
      const [, oldStart, newStart] = HUNK.exec(line)!;
      result.hunks++;
      oldLine = Number(oldStart);
      newLine = Number(newStart);
      push("hunk", line);
    } else if (line.startsWith("\\ ")) {
      push("meta", line);
    } else if (line.startsWith("+")) {
      push("add", line, null, newLine);
      if (newLine !== null) newLine++;
      result.additions++;
    } else if (line.startsWith("-")) {
      push("del", line, oldLine, null);
      if (oldLine !== null) oldLine++;
      result.deletions++;
    } else {
      push("context", line, oldLine, newLine);
      if (oldLine !== null) oldLine++;
      if (newLine !== null) newLine++;
    }
  }
  return result;
}
