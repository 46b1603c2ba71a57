// Text as it is drawn. A character carrying thousands of combining marks is
// one cluster that the text shaper measures again and again while it breaks
// lines: a short text of that kind holds the window for a minute. What is
// stored and copied keeps every mark.

/** Combining marks drawn on one character; the ones after them are left out. */
export const MARKS_PER_CHARACTER = 4;

const EXCESS_MARKS = new RegExp(`(\\p{M}{${MARKS_PER_CHARACTER}})\\p{M}+`, "gu");

export function withFewMarks(text: string): string {
  return text.replace(EXCESS_MARKS, "$1");
}
