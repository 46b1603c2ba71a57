// A message as a screen reader should say it: the words the person sees, not
// the marks that draw them. Headings, emphasis and links are their words; a
// code block is "код" and its language, since reading code out helps no one.
import { parseMarkdownBlocks, parseMarkdownInline, type MarkdownBlock } from "./markdown";

// Marks agents write that this chat draws as they are typed: _emphasis_,
// __strong__ and ~~struck~~ around words. A reader says the words without
// them; a mark inside a word (snake_case) is part of the word and stays.
const WRAPPING_MARKS = /(^|[\s([{«"'])(__|_|~~)(?=\S)(.+?)(?<=\S)\2(?=$|[\s.,!?;:)\]}»"'])/gu;

const withoutWrappingMarks = (text: string): string => text.replace(WRAPPING_MARKS, "$1$3");

const inlineWords = (text: string): string =>
  parseMarkdownInline(text)
    .map((token) => (token.type === "code" ? token.text : withoutWrappingMarks(token.text)))
    .join("");

function blockParts(block: MarkdownBlock): string[] {
  switch (block.type) {
    case "code":
      return [block.language ? `код ${block.language}` : "код"];
    case "list":
      return block.items.map(inlineWords);
    case "table":
      return [block.headers, ...block.rows].map((cells) => cells.map(inlineWords).join(", "));
    case "plain":
      return [block.text];
    default:
      return [inlineWords(block.text)];
  }
}

const ENDS_A_SENTENCE = /[.!?…:;,]$/;

/** The spoken form of a message's markdown, on one line. */
export function spokenText(markdown: string): string {
  let said = "";
  for (const part of parseMarkdownBlocks(markdown).flatMap(blockParts)) {
    const words = part.replace(/\s+/g, " ").trim();
    if (words === "") continue;
    // A heading or a list item runs into what follows unless a pause is heard between them.
    if (said !== "") said += ENDS_A_SENTENCE.test(said) ? " " : ". ";
    said += words;
  }
  return said;
}
