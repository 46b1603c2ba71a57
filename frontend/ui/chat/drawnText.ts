// Text as it is drawn. A character carrying thousands of combining marks is
// one cluster that the text shaper measures again and again while it breaks
// lines, and thousands of direction overrides and isolates left open inside
// one another make the engine resolve the line's directions again at every
// level: a short text of either kind holds the window for a minute. What is
// stored and copied keeps every mark and every control.

/** Combining marks drawn on one character; the ones after them are left out. */
export const MARKS_PER_CHARACTER = 4;

/** Direction embeddings, overrides and isolates drawn open at once; deeper ones are left out. */
export const DIRECTION_DEPTH = 4;

const EXCESS_MARKS = new RegExp(`(\\p{M}{${MARKS_PER_CHARACTER}})\\p{M}+`, "gu");

export function withFewMarks(text: string): string {
  return text.replace(EXCESS_MARKS, "$1");
}

// Embedding and override openers, their closer, isolate openers, theirs.
const EMBEDDING_OPENERS = new Set(["\u202a", "\u202b", "\u202d", "\u202e"]);
const EMBEDDING_CLOSER = "\u202c";
const ISOLATE_OPENERS = new Set(["\u2066", "\u2067", "\u2068"]);
const ISOLATE_CLOSER = "\u2069";
const DIRECTION_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/;
const DIRECTION_CONTROLS_ALL = /[\u202a-\u202e\u2066-\u2069]/g;
// Every paragraph starts with no direction open.
const PARAGRAPH_ENDS = /[\n\r\u001c-\u001e\u0085\u2029]/;

/** How many direction controls the text holds. */
export function directionControls(text: string): number {
  return text.match(DIRECTION_CONTROLS_ALL)?.length ?? 0;
}

/**
 * The text with its direction controls as drawn: an opener only while fewer
 * than `DIRECTION_DEPTH` are open, a closer only when it closes one of
 * those. Text at a shallow depth keeps the directions it asked for.
 */
export function withTameDirections(text: string): string {
  if (!DIRECTION_CONTROLS.test(text)) return text;
  const open: ("embedding" | "isolate")[] = [];
  let drawn = "";
  for (const character of text) {
    if (EMBEDDING_OPENERS.has(character) || ISOLATE_OPENERS.has(character)) {
      if (open.length >= DIRECTION_DEPTH) continue;
      open.push(EMBEDDING_OPENERS.has(character) ? "embedding" : "isolate");
    } else if (character === EMBEDDING_CLOSER) {
      if (open.at(-1) !== "embedding") continue;
      open.pop();
    } else if (character === ISOLATE_CLOSER) {
      const isolate = open.lastIndexOf("isolate");
      if (isolate === -1) continue;
      open.length = isolate;
    } else if (PARAGRAPH_ENDS.test(character)) {
      open.length = 0;
    }
    drawn += character;
  }
  return drawn;
}

/** Text as drawn: few marks on a character and directions nested shallowly. */
export function drawnText(text: string): string {
  return withTameDirections(withFewMarks(text));
}
