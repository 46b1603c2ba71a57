// A message as a screen reader should say it: the words the person sees, not
// the marks that draw them. Headings, emphasis and links are their words; a
// code block is "код" and its language, since reading code out helps no one.
import { parseMarkdownBlocks, parseMarkdownInline, type MarkdownBlock } from "./markdown";

const inlineWords = (text: string): string =>
  parseMarkdownInline(text)
    .map((token) => token.text)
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
