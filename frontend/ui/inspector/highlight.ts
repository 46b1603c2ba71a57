// A small line-by-line highlighter for the inspector's code view. Lines are
// tokenized independently, so a block comment never spills onto the next line.

export type HighlightLanguage = "js" | "ts" | "rust" | "python" | "json" | "bash" | "sql" | "plain";
export type TokenKind = "comment" | "string" | "key" | "variable" | "number" | "keyword" | "type" | "operator" | "plain";

export interface HighlightToken {
  kind: TokenKind;
  text: string;
}

function table(entries: Record<Exclude<HighlightLanguage, "plain">, string>): Map<string, HighlightLanguage> {
  const map = new Map<string, HighlightLanguage>();
  for (const [language, names] of Object.entries(entries)) {
    for (const name of names.split(" ")) map.set(name, language as HighlightLanguage);
  }
  return map;
}

export const FENCE_LANGUAGE_ALIASES: ReadonlyMap<string, HighlightLanguage> = table({
  js: "js javascript jsx mjs cjs",
  ts: "ts typescript tsx mts cts",
  rust: "rs rust",
  python: "py python python3",
  json: "json jsonc",
  bash: "sh bash shell zsh",
  sql: "sql sqlite postgres postgresql mysql",
});

export const EXTENSION_LANGUAGES: ReadonlyMap<string, HighlightLanguage> = table({
  js: "js jsx mjs cjs",
  ts: "ts tsx mts cts",
  rust: "rs",
  python: "py",
  json: "json",
  bash: "sh bash zsh",
  sql: "sql",
});

const words = (text: string) => new Set(text.split(/\s+/));

export const LANGUAGE_KEYWORDS: Readonly<Record<HighlightLanguage, ReadonlySet<string>>> = {
  js: words(
    "async await break case catch class const continue default delete do else export extends false finally for from function if import in instanceof let new null of return static super switch this throw true try typeof undefined var void while yield",
  ),
  ts: words(
    "abstract as async await break case catch class const continue declare default delete do else enum export extends false finally for from function if implements import in infer instanceof interface is keyof let namespace never new null of override private protected public readonly return satisfies static super switch this throw true try type typeof undefined unknown var void while yield",
  ),
  rust: words(
    "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while",
  ),
  python: words(
    "and as assert async await break class continue def del elif else except False finally for from global if import in is lambda None nonlocal not or pass raise return True try while with yield",
  ),
  json: words("true false null"),
  bash: words(
    "if then else elif fi for in do done while until case esac function local export readonly return exit echo set unset cd pwd sudo true false",
  ),
  sql: words(
    "SELECT FROM WHERE INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE ALTER DROP INDEX VIEW JOIN INNER LEFT RIGHT OUTER FULL ON AS AND OR NOT IN IS NULL TRUE FALSE ORDER BY GROUP HAVING LIMIT OFFSET DISTINCT UNION ALL CASE WHEN THEN ELSE END PRIMARY KEY FOREIGN REFERENCES EXISTS LIKE BETWEEN ASC DESC COUNT SUM AVG MIN MAX WITH",
  ),
  plain: new Set(),
};

export const RUST_TYPE_NAMES: ReadonlySet<string> = words(
  "bool char str u8 u16 u32 u64 u128 usize i8 i16 i32 i64 i128 isize f32 f64 String Vec Option Result Box Arc Mutex HashMap Path",
);
export const TS_TYPE_NAMES: ReadonlySet<string> = words(
  "string number boolean bigint symbol object any Promise Record Partial Required Omit Pick Array Map Set",
);

export function detectLanguage(fence?: string | null, fileName?: string | null): HighlightLanguage {
  const alias = fence ? FENCE_LANGUAGE_ALIASES.get(fence.trim().toLowerCase()) : undefined;
  if (alias) return alias;
  if (fileName) {
    const name = fileName.replace(/[?#][\s\S]*$/, "");
    const dot = name.lastIndexOf(".");
    if (dot >= 0 && dot < name.length - 1) {
      const language = EXTENSION_LANGUAGES.get(name.slice(dot + 1).toLowerCase());
      if (language) return language;
    }
  }
  return "plain";
}

export function appendToken(tokens: HighlightToken[], kind: TokenKind, text: string): void {
  if (text === "") return;
  const last = tokens[tokens.length - 1];
  if (last && last.kind === kind) last.text += text;
  else tokens.push({ kind, text });
}

const LINE_COMMENT: Partial<Record<HighlightLanguage, string>> = {
  js: "//",
  ts: "//",
  rust: "//",
  python: "#",
  bash: "#",
  sql: "--",
};
const BLOCK_COMMENT = new Set<HighlightLanguage>(["js", "ts", "rust", "sql"]);
const BACKTICK_STRINGS = new Set<HighlightLanguage>(["js", "ts", "bash"]);
const OPERATORS = new Set("=<>!+-*/%&|^~?:");
const WORD_START = /[\p{L}_]/u;
const WORD_PART = /[\p{L}\p{N}_]/u;
const BEFORE_NUMBER = /[\p{L}\p{N}_$]/u;
const NUMBER_PART = /[0-9a-fA-FxXoObB._]/;
const BASH_NAME = /[A-Za-z0-9_?#@*]/;
const CAPITALISED = /^[A-Z][A-Za-z0-9_]*$/;

function stringEnd(line: string, start: number): number {
  const quote = line[start];
  for (let i = start + 1; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === quote) return i + 1;
  }
  return line.length;
}

function wordKind(word: string, language: HighlightLanguage): TokenKind {
  if (language === "sql") return LANGUAGE_KEYWORDS.sql.has(word.toUpperCase()) ? "keyword" : "plain";
  if (LANGUAGE_KEYWORDS[language].has(word)) return "keyword";
  if (language === "rust" && (RUST_TYPE_NAMES.has(word) || CAPITALISED.test(word))) return "type";
  if (language === "ts" && (TS_TYPE_NAMES.has(word) || CAPITALISED.test(word))) return "type";
  return "plain";
}

export function tokenizeLine(line: string, language: HighlightLanguage): HighlightToken[] {
  const tokens: HighlightToken[] = [];
  if (line === "") return tokens;
  if (language === "plain") return [{ kind: "plain", text: line }];
  const lineComment = LINE_COMMENT[language];
  let i = 0;
  while (i < line.length) {
    const ch = line[i]!;
    if (lineComment && line.startsWith(lineComment, i)) {
      appendToken(tokens, "comment", line.slice(i));
      break;
    }
    if (BLOCK_COMMENT.has(language) && line.startsWith("/*", i)) {
      const close = line.indexOf("*/", i + 2);
      if (close < 0) {
        appendToken(tokens, "comment", line.slice(i));
        break;
      }
      appendToken(tokens, "comment", line.slice(i, close + 2));
      i = close + 2;
      continue;
    }
    if (ch === '"' || (ch === "'" && language !== "json") || (ch === "`" && BACKTICK_STRINGS.has(language))) {
      const end = stringEnd(line, i);
      const isKey = language === "json" && ch === '"' && /^[ \t]*:/.test(line.slice(end));
      appendToken(tokens, isKey ? "key" : "string", line.slice(i, end));
      i = end;
      continue;
    }
    if (language === "bash" && ch === "$") {
      let end = i + 1;
      if (line[end] === "{") {
        const close = line.indexOf("}", end);
        end = close < 0 ? line.length : close + 1;
      } else {
        while (end < line.length && BASH_NAME.test(line[end]!)) end++;
      }
      appendToken(tokens, end === i + 1 ? "plain" : "variable", line.slice(i, end));
      i = end;
      continue;
    }
    if (ch >= "0" && ch <= "9" && !(i > 0 && BEFORE_NUMBER.test(line[i - 1]!))) {
      let end = i + 1;
      while (end < line.length && NUMBER_PART.test(line[end]!)) end++;
      appendToken(tokens, "number", line.slice(i, end));
      i = end;
      continue;
    }
    if (WORD_START.test(ch)) {
      let end = i + 1;
      while (end < line.length && WORD_PART.test(line[end]!)) end++;
      const word = line.slice(i, end);
      appendToken(tokens, wordKind(word, language), word);
      i = end;
      continue;
    }
    appendToken(tokens, OPERATORS.has(ch) ? "operator" : "plain", ch);
    i++;
  }
  return tokens;
}

export function highlightCode(text: string, fence?: string | null, fileName?: string | null): HighlightToken[][] {
  const language = detectLanguage(fence, fileName);
  return text.replace(/\r\n/g, "\n").split("\n").map((line) => tokenizeLine(line, language));
}
