// What one message may cost the window to show. Laying out formatted text is
// far from linear in what it builds: a line of a few thousand emphasised
// characters with no place to wrap holds the web process for seconds, and the
// two windows share that process. So a message shows its blocks until they
// would make more elements than the budget, and from that block on its text
// as it stands.

import { directionControls } from "./drawnText";
import { parseMarkdownBlocks, parseMarkdownInline, type MarkdownBlock } from "./markdown";

/** Elements the formatted part of one message may make. */
export const MESSAGE_ELEMENT_BUDGET = 1_000;

// What a card makes around its contents: the card, its toolbar, buttons and
// their drawn icons, the code's frame, or the scroller and the table's frame
// with its header row.
const CODE_CARD_ELEMENTS = 11;
const TABLE_CARD_ELEMENTS = 9;

function lineBreaks(text: string): number {
  let count = 0;
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

// One element a token (text between forms is a span too) and one a line
// break; a direction control, which makes the engine resolve the line again
// as formatting makes it build, counts as one too.
function inlineElements(text: string): number {
  return parseMarkdownInline(text).length + lineBreaks(text) + directionControls(text);
}

/**
 * How many of the items, from the first, fit the budget when each makes the
 * elements `cost` says. A view shows those formatted and the rest as text.
 */
export function fittingCount<T>(items: readonly T[], cost: (item: T) => number, budget: number = MESSAGE_ELEMENT_BUDGET): number {
  let left = budget;
  for (let index = 0; index < items.length; index++) {
    left -= cost(items[index]!);
    if (left < 0) return index;
  }
  return items.length;
}

/** Artifacts taken from one message: as many as its bubble can show as cards. */
export const ARTIFACTS_PER_MESSAGE = Math.floor(MESSAGE_ELEMENT_BUDGET / CODE_CARD_ELEMENTS);

/** Find-in-dialog hits marked in one message; the find bar still counts them all. */
export const MARKED_HITS_PER_MESSAGE = 100;

/** The elements a block makes when shown. */
export function blockElements(block: MarkdownBlock): number {
  switch (block.type) {
    case "paragraph":
    case "heading":
    case "blockquote":
      return 1 + inlineElements(block.text);
    case "list":
      return block.items.reduce((sum, item) => sum + 1 + inlineElements(item), 1);
    case "table": {
      const cells = (row: readonly string[]) => row.reduce((sum, cell) => sum + 1 + inlineElements(cell), 0);
      return block.rows.reduce((sum, row) => sum + 1 + cells(row), TABLE_CARD_ELEMENTS + cells(block.headers));
    }
    case "code":
      return CODE_CARD_ELEMENTS;
    case "plain":
      return 1;
  }
}

const isEmptyCode = (block: MarkdownBlock | undefined): boolean => block?.type === "code" && block.code === "";

/**
 * The blocks one message shows: formatted while they fit the budget, then
 * the rest of the text plain; a run of empty fenced blocks shows as one.
 */
export function shownBlocks(text: string, budget: number = MESSAGE_ELEMENT_BUDGET): MarkdownBlock[] {
  let left = budget;
  let previous: MarkdownBlock | undefined;
  return parseMarkdownBlocks(text, (block) => {
    if (isEmptyCode(block) && isEmptyCode(previous)) return "skip";
    const cost = blockElements(block);
    if (cost > left) return "plain";
    left -= cost;
    previous = block;
    return "show";
  });
}
