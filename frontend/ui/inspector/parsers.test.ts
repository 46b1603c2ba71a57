import { describe, expect, it } from "vitest";
import type { MessageView } from "../snapshot";
import { ARTIFACTS_PER_MESSAGE } from "../chat/messageBudget";
import { extractArtifacts } from "./artifacts";
import { parseUnifiedDiff } from "./diff";
import { artifactFileName, classifySessionFile, formatFileSize, formatUptime, shortSha256 } from "./format";
import { detectLanguage, highlightCode, tokenizeLine } from "./highlight";
import { PREVIEW_CSP, sanitizePreviewHtml } from "./sanitize";
import { parseDelimitedRows, parseTable } from "./table";

const view = (text: string): MessageView => ({ id: "m1", agentId: "a", sessionId: "s", text, role: "assistant", createdAt: 42 });

describe("extractArtifacts", () => {
  it("finds a code block and a following table", () => {
    const text = "Код:\n```js\nconst a = 1;\nconst b = 2;\n```\n| h1 | h2 |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\nконец";
    const artifacts = extractArtifacts([view(text)]);
    expect(artifacts).toEqual([
      { id: "m1-0", kind: "code", language: "js", title: "js", content: "const a = 1;\nconst b = 2;\n", createdAt: 42 },
      { id: "m1-1", kind: "table", title: "Таблица", content: "| h1 | h2 |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |", createdAt: 42 },
    ]);
  });

  it.each([
    ["unclosed diff runs to the end", "```diff\n-a\n+b", { kind: "diff", content: "-a\n+b" }],
    ["no info text", "```\nx\n```", { kind: "code", title: "Фрагмент кода", content: "x\n" }],
    ["a table inside a fence belongs to the fence", "```md\n| a |\n|---|\n| b |\n```", { kind: "code", language: "md" }],
    ["html fence", "```html\n<b>x</b>\n```", { kind: "html" }],
  ])("%s", (_name, text, expected) => {
    const artifacts = extractArtifacts([view(text)]);
    expect(artifacts).toHaveLength(1);
    expect(artifacts[0]).toMatchObject(expected);
    if (!("language" in expected) && expected.kind === "code" && "title" in expected) {
      expect(artifacts[0]!.language).toBeUndefined();
    }
  });
});

describe("extractArtifacts on what one message may hold", () => {
  const kinds = (text: string) => extractArtifacts([view(text)]).map((artifact) => `${artifact.kind}:${artifact.content}`);

  it.each<[string, string, string[]]>([
    ["a run of empty fenced blocks gives one", "```\n```\n\n```\n```\n```\n```", ["code:"]],
    ["empty blocks apart from each other each give one", "```\n```\nx\n```\n```", ["code:", "code:"]],
    ["a table met while looking past a fence still comes in order", "```\na\n```\n| h |\n|---|\n| 1 |\n```\nb\n```", [
      "code:a\n",
      "table:| h |\n|---|\n| 1 |",
      "code:b\n",
    ]],
    ["a fence met while looking past a table still comes in order", "| h |\n|---|\n| 1 |\n```\na\n```\n| k |\n|---|\n| 2 |", [
      "table:| h |\n|---|\n| 1 |",
      "code:a\n",
      "table:| k |\n|---|\n| 2 |",
    ]],
  ])("%s", (_name, text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });

  it("takes from one message as many blocks as its bubble shows as cards, and all messages' blocks", () => {
    const many = "```\nx\n```\n".repeat(ARTIFACTS_PER_MESSAGE + 50);
    const artifacts = extractArtifacts([view(many), { ...view("```\ny\n```"), id: "m2" }]);
    expect(artifacts).toHaveLength(ARTIFACTS_PER_MESSAGE + 1);
    expect(artifacts.at(-2)!.id).toBe(`m1-${ARTIFACTS_PER_MESSAGE - 1}`);
    expect(artifacts.at(-1)).toMatchObject({ id: "m2-0", content: "y\n" });
  });

  // Each text used to be searched again for a table after every fence: a
  // quarter of a million fence lines took minutes.
  it.each([
    ["emphasis", "*_".repeat(30_000), 0],
    ["a character under a hundred thousand marks", "a" + "\u0301".repeat(100_000), 0],
    ["a quarter of a million fence lines", "```\n".repeat(250_000), 1],
    ["a quarter of a million fence lines under a pipe line", "|\n" + "```\n".repeat(250_000), 1],
  ])("reads %s once", (_name, text, count) => {
    expect(extractArtifacts([view(text)])).toHaveLength(count);
  }, 60_000);
});

describe("highlighter", () => {
  it.each([
    ["Python3", null, "python"],
    [null, "src/main.rs?raw=1", "rust"],
    [null, "file.", "plain"],
    [" TSX ", null, "ts"],
    ["unknown", "a.sql", "sql"],
  ])("detectLanguage(%s, %s)", (fence, file, language) => {
    expect(detectLanguage(fence, file)).toBe(language);
  });

  it.each([
    ["js code then comment", "let x = 1; // note", "js", [["keyword", "let"], ["plain", " x "], ["operator", "="], ["plain", " "], ["number", "1"], ["plain", "; "], ["comment", "// note"]]],
    ["sql lower-case keyword", "select id", "sql", [["keyword", "select"], ["plain", " id"]]],
    ["rust types", "Option<Foo>", "rust", [["type", "Option"], ["operator", "<"], ["type", "Foo"], ["operator", ">"]]],
    ["json key and string", '"a": "b"', "json", [["key", '"a"'], ["operator", ":"], ["plain", " "], ["string", '"b"']]],
    ["bash variables", 'echo ${HOME} $1 $', "bash", [["keyword", "echo"], ["plain", " "], ["variable", "${HOME}"], ["plain", " "], ["variable", "$1"], ["plain", " $"]]],
    ["block comment inside a line", "a /* b */ c", "js", [["plain", "a "], ["comment", "/* b */"], ["plain", " c"]]],
    ["unterminated block comment", "a /* b", "ts", [["plain", "a "], ["comment", "/* b"]]],
    ["escaped quote in string", "'a\\'b' x", "python", [["string", "'a\\'b'"], ["plain", " x"]]],
    ["digit after a letter is not a number", "x1 0x1F", "js", [["plain", "x1 "], ["number", "0x1F"]]],
    ["python comment", "pass  # done", "python", [["keyword", "pass"], ["plain", "  "], ["comment", "# done"]]],
  ])("%s", (_name, line, language, expected) => {
    const tokens = tokenizeLine(line, language as Parameters<typeof tokenizeLine>[1]);
    expect(tokens.map((t) => [t.kind, t.text])).toEqual(expected);
  });

  it("splits CR LF text into lines", () => {
    expect(highlightCode("a\r\n\r\nb", "plain")).toEqual([[{ kind: "plain", text: "a" }], [], [{ kind: "plain", text: "b" }]]);
  });
});

describe("parseUnifiedDiff", () => {
  it("numbers lines from the hunk header", () => {
    const diff = parseUnifiedDiff(
      "diff --git a/x.ts b/x.ts\nindex 1..2\n--- a/x.ts\n+++ b/x.ts\n@@ -10,3 +12,3 @@ fn\n ctx\n-old\n+new\n\\ No newline at end of file",
    );
    expect(diff.lines.map((l) => [l.kind, l.oldLineNum, l.newLineNum])).toEqual([
      ["file-header", null, null],
      ["file-header", null, null],
      ["file-header", null, null],
      ["file-header", null, null],
      ["hunk", null, null],
      ["context", 10, 12],
      ["del", 11, null],
      ["add", null, 13],
      ["meta", null, null],
    ]);
    expect(diff).toMatchObject({ additions: 1, deletions: 1, hunks: 1, files: ["x.ts"] });
  });

  it("ignores /dev/null and keeps counters null before a hunk", () => {
    const diff = parseUnifiedDiff("+++ /dev/null\n+x\n y");
    expect(diff.files).toEqual([]);
    expect(diff.lines[1]).toMatchObject({ kind: "add", newLineNum: null });
  });
});

describe("tables", () => {
  it.each([
    ["markdown", "| a | b |\n|:--|--:|\n| 1 |\n| 2 | 3 | 4 |", { format: "markdown", headers: ["a", "b"], alignments: ["left", "right"], rows: [["1", ""], ["2", "3"]] }],
    ["center and escaped pipe", "| a\\|b |\n|:--:|\n| x |", { headers: ["a|b"], alignments: ["center"] }],
    ["tabs", "a\tb\n1\t2", { format: "csv", headers: ["a", "b"], rows: [["1", "2"]] }],
    ["semicolons", "a;b\n1;2", { headers: ["a", "b"], rows: [["1", "2"]] }],
    ["commas win over semicolons", "a;b,c\n1;2,3", { headers: ["a;b", "c"] }],
    ["quoted fields", 'a,b\n"x ""q""","line\nbreak"', { rows: [['x "q"', "line\nbreak"]] }],
  ])("%s", (_name, text, expected) => {
    expect(parseTable(text)).toMatchObject(expected);
  });

  it("drops rows whose fields are all empty", () => {
    expect(parseDelimitedRows("a,b\n,\n\nc,d", ",")).toEqual([["a", "b"], ["c", "d"]]);
  });
});

describe("sanitizePreviewHtml", () => {
  it("counts scripts, handlers and external items and puts the policy after head", () => {
    const result = sanitizePreviewHtml(
      '<html><head><title>t</title><link rel="stylesheet" href="x.css"></head><body onclick="x()"><script>alert(1)</script><img src="https://e.org/a.png"></body></html>',
      "html",
    );
    expect(result).toMatchObject({ strippedScripts: 1, strippedHandlers: 1, strippedExternalLinks: 2 });
    expect(result.srcDoc).toContain(`<head><meta charset="utf-8" /><meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}" />`);
    expect(result.srcDoc.startsWith('<meta http-equiv="Content-Security-Policy"')).toBe(true);
    expect(result.srcDoc).not.toMatch(/script|onclick|https:/);
  });

  it.each([
    ["visible handler-like text", "a online=5 b", "a b", { strippedHandlers: 1 }],
    ["javascript url", `<a href=" javascript : x">`, `<a href="#blocked">`, { strippedHandlers: 1 }],
    ["data html url", `<a href='data: text/html,x'>`, `<a href='#blocked'>`, { strippedHandlers: 1 }],
    ["remote poster", `<video poster="//e.org/p.png">`, `<video poster="">`, { strippedExternalLinks: 1 }],
    ["css url and import", "<style>@import 'x.css'; a{background:url(http://e.org/x)}</style>", "<style> a{background:none}</style>", { strippedExternalLinks: 2 }],
    ["iframe element", "<iframe src=x>inner</iframe>ok", "ok", { strippedExternalLinks: 1 }],
    ["meta refresh", "<meta http-equiv=refresh content=0>ok", "ok", { strippedExternalLinks: 1 }],
    ["unclosed script tag", "<script src=x>ok", "ok", { strippedScripts: 1 }],
  ])("%s", (_name, input, body, counts) => {
    const result = sanitizePreviewHtml(input, "svg");
    expect(result.srcDoc).toContain(`<body>${body}</body>`);
    expect(result).toMatchObject(counts);
  });

  it("does not take a head inside a comment or a header tag", () => {
    const result = sanitizePreviewHtml("<html><!-- <head> --><header>x</header></html>", "html");
    expect(result.srcDoc).toBe(
      `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}" /><html><head><meta charset="utf-8" /><meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}" /></head><!-- <head> --><header>x</header></html>`,
    );
  });

  it("keeps a leading doctype first", () => {
    const result = sanitizePreviewHtml("<!DOCTYPE html><html><head></head></html>", "html");
    expect(result.srcDoc.startsWith(`<!DOCTYPE html><meta http-equiv="Content-Security-Policy"`)).toBe(true);
  });

  it("stays linear on thousands of unclosed tags", () => {
    const hostile = "<script <iframe <a onx=\"".repeat(20_000) + "   ".repeat(50_000) + "url(http://".repeat(20_000);
    const result = sanitizePreviewHtml(hostile, "html");
    expect(result.srcDoc.length).toBeGreaterThan(0);
  });
});

describe("helpers", () => {
  it.each([
    [{ kind: "code", title: "main.py", language: "python" }, "main.py"],
    [{ kind: "code", title: "a:b", language: "TypeScript" }, "a_b.ts"],
    [{ kind: "image", title: "" }, "artifact.png"],
    [{ kind: "code", title: "x", language: "c++" }, "x.c"],
    [{ kind: "code", title: "x", language: "+++" }, "x.txt"],
    [{ kind: "table", title: "t", filePath: "C:\\dir\\data.csv " }, "data.csv"],
  ] as const)("artifactFileName %#", (artifact, name) => {
    expect(artifactFileName({ id: "i", content: "", createdAt: 0, ...artifact })).toBe(name);
  });

  it.each([
    ["a block titled only by its language takes the session's title", { title: "python", language: "python" }, "Отчёт: продажи", "Отчёт_ продажи.py"],
    ["and without a session title, a plain name", { title: "Python", language: "python" }, "", "Фрагмент кода.py"],
    ["a block with a title of its own keeps it", { title: "main.py", language: "python" }, "Отчёт", "main.py"],
  ] as const)("artifactFileName: %s", (_case, artifact, session, name) => {
    expect(artifactFileName({ id: "i", kind: "code", content: "", createdAt: 0, ...artifact }, session)).toBe(name);
  });

  it.each([
    [undefined, "—"],
    ["  ", "—"],
    ["0123456789abcdef", "0123456789abcdef"],
    ["a".repeat(8) + "b".repeat(50) + "c".repeat(6), "aaaaaaaa…cccccc"],
  ])("shortSha256(%s)", (input, out) => expect(shortSha256(input)).toBe(out));

  it.each([
    [Number.NaN, "0 Б"],
    [-1, "0 Б"],
    [1023, "1023 Б"],
    [1536, "1.5 КБ"],
    [5 * 1024 * 1024, "5.0 МБ"],
    [3 * 1024 ** 3, "3.00 ГБ"],
  ])("formatFileSize(%s)", (n, out) => expect(formatFileSize(n)).toBe(out));

  it.each([
    [59, "59с"],
    [3_725, "1ч 2м"],
    [90_000, "1д 1ч"],
    [61, "1м 1с"],
    [-1, "—"],
    [undefined, "—"],
  ])("formatUptime(%s)", (s, out) => expect(formatUptime(s)).toBe(out));

  it("classifies session files", () => {
    expect(classifySessionFile({ name: "x.bin", mime: "image/png" })).toBe("image");
    expect(classifySessionFile({ name: "Dockerfile.dockerfile", mime: "" })).toBe("code");
    expect(classifySessionFile({ name: "x", mime: "application/json" })).toBe("code");
    expect(classifySessionFile({ name: "x.pdf", mime: "application/pdf" })).toBe("document");
  });
});
