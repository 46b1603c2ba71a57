import { describe, expect, it } from "vitest";
import { parseMarkdownBlocks, type MarkdownBlock } from "./markdown";
import { MESSAGE_ELEMENT_BUDGET, blockElements, shownBlocks } from "./messageBudget";

const p = (text: string): MarkdownBlock => ({ type: "paragraph", text });
const plain = (text: string): MarkdownBlock => ({ type: "plain", text });
const emptyCode: MarkdownBlock = { type: "code", code: "", showLanguageLabel: false };
const formatted = (blocks: readonly MarkdownBlock[]) => blocks.filter((block) => block.type !== "plain");
const elements = (blocks: readonly MarkdownBlock[]) => formatted(blocks).reduce((sum, block) => sum + blockElements(block), 0);

describe("shownBlocks", () => {
  it("shows an ordinary reply as the markdown reader reads it", () => {
    const text = "# Итог\n\nСделано **всё**, см. [отчёт](https://x.test/r).\n\n- `a`\n- *b*\n\n| k | v |\n|---|--:|\n| 1 | 2 |\n\n> ok\n\n```sh\nls\n```";
    expect(shownBlocks(text)).toEqual(parseMarkdownBlocks(text));
  });

  const cases: [string, string, number, MarkdownBlock[]][] = [
    ["the block that would pass the budget and all after it stand as written", "**a** b\n\n*c* *d* *e*\nf\n\n**g**", 4, [
      { type: "paragraph", text: "**a** b" },
      plain("*c* *d* *e*\nf\n\n**g**"),
    ]],
    ["a list too costly for what is left stands as written from its first item", "x\n\n- *a*\n- *b*", 4, [
      p("x"),
      plain("- *a*\n- *b*"),
    ]],
    ["direction controls count as formatting does", "a\n\n" + "\u202e\u2066b\u2069".repeat(3), 4, [
      p("a"),
      plain("\u202e\u2066b\u2069".repeat(3)),
    ]],
    ["a run of empty fenced blocks shows as one", "```\n```\n```\n```\n~~~\n~~~\nafter", 100, [emptyCode, p("after")]],
    ["empty blocks apart from each other each show", "```\n```\nx\n```\n```", 100, [emptyCode, p("x"), emptyCode]],
  ];
  it.each(cases)("%s", (_name, text, budget, expected) => {
    expect(shownBlocks(text, budget)).toEqual(expected);
  });

  // Texts that build far more than they weigh; each must stay within the
  // budget, shown as few formatted blocks, the rest as it was written.
  const hostile: [string, string][] = [
    ["emphasis with nowhere to wrap", "*_".repeat(30_000)],
    ["bold words", "**b** ".repeat(10_000)],
    ["empty fences", "```\n".repeat(16_000)],
    ["fences with one line each", "```\nx\n```\n".repeat(5_000)],
    ["list items", "- *i*\n".repeat(10_000)],
    ["headings", "# h\n".repeat(15_000)],
    ["paragraphs", "a\n\n".repeat(20_000)],
    ["lines of one paragraph", "a\n".repeat(30_000)],
    ["quote lines with links", "> [l](https://x)\n".repeat(4_000)],
    ["table cells", "|a|b|c|d|\n|--|--|--|--|\n" + "|1|2|3|4|\n".repeat(8_000)],
  ];
  it.each(hostile)("bounds what %s build", (_name, text) => {
    const blocks = shownBlocks(text);
    expect(elements(blocks)).toBeLessThanOrEqual(MESSAGE_ELEMENT_BUDGET);
    expect(blocks.length).toBeLessThanOrEqual(MESSAGE_ELEMENT_BUDGET);
    const rest = blocks.at(-1)!;
    if (rest.type === "plain") expect(text.trimEnd().endsWith(rest.text)).toBe(true);
  });
});
