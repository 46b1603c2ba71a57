import { describe, expect, it } from "vitest";
import {
  isTableStart,
  parseMarkdownBlocks,
  parseMarkdownInline,
  parseTableAlignments,
  splitTableRow,
  type InlineToken,
  type MarkdownBlock,
} from "./markdown";

const p = (text: string): MarkdownBlock => ({ type: "paragraph", text });
const code = (body: string, language?: string): MarkdownBlock =>
  language === undefined ? { type: "code", code: body, showLanguageLabel: false } : { type: "code", code: body, showLanguageLabel: false, language };

describe("parseMarkdownBlocks", () => {
  const cases: [string, string | null | undefined, MarkdownBlock[]][] = [
    ["missing text", undefined, []],
    ["null text", null, []],
    ["blank lines only", "\n  \n\t\n", []],
    ["paragraph keeps inner line breaks and is trimmed", "  one\ntwo  \n\nthree", [p("one\ntwo"), p("three")]],
    ["CR LF is read as LF", "a\r\nb\r\n\r\nc", [p("a\nb"), p("c")]],
    ["unclosed fence runs to the end", "```js\nconst a = 1;", [code("const a = 1;", "js")]],
    ["the info text after a fence names the language", "~~~~  diff \n-a\n~~~~", [code("-a", "diff")]],
    ["paragraph line before a fence ends the paragraph", "intro\n```\nx\n```\nafter", [p("intro"), code("x"), p("after")]],
    ["four-backtick fence is not closed by three", "````\na\n```\nb\n````", [code("a\n```\nb")]],
    ["tilde fence is not closed by backticks", "~~~\na\n```\n~~~~  ", [code("a\n```")]],
    ["closing fence may be longer than the opening", "```\na\n`````\nb", [code("a"), p("b")]],
    ["blank lines stay inside a fence; trailing ones are dropped", "```\n  a\n\n  b\n\n\n```", [code("  a\n\n  b")]],
    ["a closing line with text after the fence does not close", "```\na\n```x\n```", [code("a\n```x")]],
    ["empty fenced block", "```\n```", [code("")]],
    ["headings of level 1 to 4", "# A\n## B\n### C\n####   D  ", [
      { type: "heading", level: 1, text: "A" },
      { type: "heading", level: 2, text: "B" },
      { type: "heading", level: 3, text: "C" },
      { type: "heading", level: 4, text: "D" },
    ]],
    ["five # is paragraph text", "##### word", [p("##### word")]],
    ["# directly followed by a letter is paragraph text", "#word", [p("#word")]],
    ["a lone # is paragraph text", "text\n#", [p("text\n#")]],
    ["heading ends the paragraph before it", "a\n# H\nb", [p("a"), { type: "heading", level: 1, text: "H" }, p("b")]],
    ["blockquote strips > and one blank", "> one\n>  two\n>three\nafter", [
      { type: "blockquote", text: "one\n two\nthree" },
      p("after"),
    ]],
    ["bullet list with mixed markers and indented items is flat", "- a\n* b\n  + c\nd", [
      { type: "list", ordered: false, items: ["a", "b", "c"] },
      p("d"),
    ]],
    ["ordered list drops the numbers", "3. x\n10.  y", [{ type: "list", ordered: true, items: ["x", "y"] }]],
    ["bullet and ordered lines make two lists", "- a\n1. b", [
      { type: "list", ordered: false, items: ["a"] },
      { type: "list", ordered: true, items: ["b"] },
    ]],
    ["a marker without a blank after it is text", "-a\n**bold**\n1.x", [p("-a\n**bold**\n1.x")]],
    ["a blank line ends a list", "- a\n\n- b", [
      { type: "list", ordered: false, items: ["a"] },
      { type: "list", ordered: false, items: ["b"] },
    ]],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseMarkdownBlocks(input)).toEqual(expected);
  });

  it("reads a table with alignments, short rows padded and long rows cut", () => {
    const source = "| a | b |\n|:--|--:|\n| 1 |\n|x|y|z|\n\nafter";
    expect(parseMarkdownBlocks(source)).toEqual([
      {
        type: "table",
        headers: ["a", "b"],
        alignments: ["left", "right"],
        rows: [["1", ""], ["x", "y"]],
        rawMarkdown: "| a | b |\n|:--|--:|\n| 1 |\n|x|y|z|",
      },
      p("after"),
    ]);
  });

  it("ends a table at the first line without a pipe and keeps rows untrimmed in the source", () => {
    const [table, rest] = parseMarkdownBlocks("a | b\n:--: | ---\n  1 | 2  \nplain");
    expect(table).toMatchObject({
      type: "table",
      headers: ["a", "b"],
      alignments: ["center", "left"],
      rows: [["1", "2"]],
      rawMarkdown: "a | b\n:--: | ---\n  1 | 2  ",
    });
    expect(rest).toEqual(p("plain"));
  });

  it("takes a one-column header and delimiter as paragraph text", () => {
    expect(parseMarkdownBlocks("| a |\n| -- |")).toEqual([p("| a |\n| -- |")]);
  });

  it("keeps an escaped pipe inside a table cell", () => {
    const [table] = parseMarkdownBlocks("| a | b |\n|---|---|\n| x \\| y | z |");
    expect(table).toMatchObject({ rows: [["x | y", "z"]] });
  });

  it("ends a paragraph before a table, quote and list", () => {
    expect(parseMarkdownBlocks("t\n|a|b|\n|--|--|\nu\n> q\nv\n- i").map((block) => block.type)).toEqual([
      "paragraph",
      "table",
      "paragraph",
      "blockquote",
      "paragraph",
      "list",
    ]);
  });
});

describe("table functions", () => {
  it.each([
    ["| a | b |", ["a", "b"]],
    ["a | b", ["a", "b"]],
    ["|a\\|b|c|", ["a|b", "c"]],
    ["||", [""]],
    ["| a | | c |", ["a", "", "c"]],
  ])("splitTableRow(%j)", (line, cells) => {
    expect(splitTableRow(line)).toEqual(cells);
  });

  it.each<[string, ReturnType<typeof parseTableAlignments>]>([
    ["|:--|--:|:--:|---|", ["left", "right", "center", "left"]],
    ["|:-:|", null],
    ["| : - - : |", ["center"]],
    ["--", ["left"]],
    ["plain words", null],
    ["|-|", null],
    ["|--|x|", null],
    ["|--||", null],
    ["|::--|", null],
  ])("parseTableAlignments(%j)", (line, expected) => {
    expect(parseTableAlignments(line)).toEqual(expected);
  });

  it.each<[string[], number, boolean]>([
    [["a|b", "--|--"], 0, true],
    [["a|b"], 0, false],
    [["a b", "--|--"], 0, false],
    [["a|b|c", "--|--"], 0, false],
    [["a", "--"], 0, false],
    [["x", "a|b", "--|--"], 1, true],
  ])("isTableStart(%j, %i) is %s", (lines, i, expected) => {
    expect(isTableStart(lines, i)).toBe(expected);
  });
});

describe("parseMarkdownInline", () => {
  const text = (t: string): InlineToken => ({ type: "text", text: t });
  const cases: [string, string, InlineToken[]][] = [
    ["empty text gives one empty text token", "", [text("")]],
    ["plain text", "just words", [text("just words")]],
    ["all four forms in order with text between", "a **b** c *d* e [f](https://x.y/z?q=1) g `h`", [
      text("a "),
      { type: "bold", text: "b" },
      text(" c "),
      { type: "italic", text: "d" },
      text(" e "),
      { type: "link", text: "f", href: "https://x.y/z?q=1" },
      text(" g "),
      { type: "code", text: "h" },
    ]],
    ["mail and plain web links", "[m](mailto:a@b.c)[w](http://h)", [
      { type: "link", text: "m", href: "mailto:a@b.c" },
      { type: "link", text: "w", href: "http://h" },
    ]],
    ["a scheme in any case makes a link", "[a](HTTPS://x/A)[b](Http://y)[c](MAILTO:a@b.c)", [
      { type: "link", text: "a", href: "HTTPS://x/A" },
      { type: "link", text: "b", href: "Http://y" },
      { type: "link", text: "c", href: "MAILTO:a@b.c" },
    ]],
    ["an ftp link stays text", "[f](ftp://host/file)", [text("[f](ftp://host/file)")]],
    ["a script address stays text", "[x](javascript:alert(1))", [text("[x](javascript:alert(1))")]],
    ["an address with a blank is no link", "[x](https://a b)", [text("[x](https://a b)")]],
    ["a bare scheme is no link", "[x](https://)", [text("[x](https://)")]],
    ["italic does not span a line feed", "*a\nb*", [text("*a\nb*")]],
    ["bold may span a line feed", "**a\nb**", [{ type: "bold", text: "a\nb" }]],
    ["code wins over bold at the same place and is not parsed again", "`**x**`", [{ type: "code", text: "**x**" }]],
    ["bold wins over italic at the same place", "**b**", [{ type: "bold", text: "b" }]],
    ["the earliest form wins", "*i* `c`", [{ type: "italic", text: "i" }, text(" "), { type: "code", text: "c" }]],
    ["link text is not parsed again", "[**x**](https://a)", [{ type: "link", text: "**x**", href: "https://a" }]],
    ["unclosed markers stay text", "a ` b ** c [d]", [text("a ` b ** c [d]")]],
    ["empty markers are no tokens", "`` and ****", [text("`` and ****")]],
    ["a link's text does not span a line feed", "[a\nb](https://x)", [text("[a\nb](https://x)")]],
    ["a stray bracket before a link stays text", "[[a](https://x)", [text("["), { type: "link", text: "a", href: "https://x" }]],
    ["a link's address ends at a bracket", "[a](https://x[b](https://y)", [text("[a](https://x"), { type: "link", text: "b", href: "https://y" }]],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseMarkdownInline(input)).toEqual(expected);
  });
});

describe("hostile agent text", () => {
  const SIZE = 1_048_576;
  const BUDGET_MS = 200;
  const fill = (unit: string): string => unit.repeat(Math.ceil(SIZE / unit.length)).slice(0, SIZE);

  // Everything a bubble parses: the blocks, then the inline forms of each
  // block's text, as the message view does.
  const parseLikeABubble = (text: string): void => {
    for (const block of parseMarkdownBlocks(text)) {
      const parts =
        block.type === "list" ? block.items : block.type === "table" ? [...block.headers, ...block.rows.flat()] : block.type === "code" ? [] : [block.text];
      for (const part of parts) parseMarkdownInline(part);
    }
  };

  // The least of a few runs, so a busy machine does not fail the test while a
  // parse that grows faster than the text (seconds to minutes here) still does.
  const fastestMs = (run: () => void): number => {
    let best = Infinity;
    for (let attempt = 0; attempt < 3 && best > BUDGET_MS; attempt++) {
      const start = performance.now();
      run();
      best = Math.min(best, performance.now() - start);
    }
    return best;
  };

  const inputs: [string, string][] = [
    ["open brackets", fill("[")],
    ["open brackets before one closer", `${fill("[")}]`],
    ["link openings that never close", fill("[a](https://")],
    ["bracket text without an address", fill("[a]")],
    ["backticks", fill("`a")],
    ["one backtick and no closer", `\`${fill("a")}`],
    ["asterisks", fill("*")],
    ["bold openings", fill("**a*")],
    ["underscores", fill("_")],
    ["quote markers on one line", fill(">")],
    ["nested quotes", fill("> > > > quote\n")],
    ["nested list markers", fill("- * + 1. item\n")],
    ["a fence of blank lines", `\`\`\`\n${fill("\n")}x`],
    ["table rows", fill("| a | b |\n|---|---|\n")],
    ["pipes", fill("|")],
  ];
  it.each(inputs)("parses 1 MB of %s within the budget", (_name, input) => {
    expect(fastestMs(() => parseLikeABubble(input))).toBeLessThan(BUDGET_MS);
  });
});
