// Names and titles that come from an agent (an agent's name, a session's
// title). Such a text may carry direction overrides that make "exe.pdf" out of
// "fdp.exe", control characters that show as boxes, or run for pages; it is
// shown cleaned, isolated from the text around it and on one line, cut with an
// ellipsis by the style sheet where it has no more room.

import type { JSX } from "preact";
import { withFewMarks } from "../chat/drawnText";
import { withoutDirectionControls } from "../directionControls";

/** More than any one line can show; the rest is never drawn. */
export const DISPLAY_NAME_MAX_CHARS = 256;

// Line breaks and tabs stand between words; other control characters go.
const BREAKS = /[\t\n\v\f\r\u0085\u2028\u2029]+/g;
const CONTROLS = /\p{Cc}/gu;

// Cleaning looks at no more than this many times what is shown, so a name
// megabytes long costs what a short one does.
const CLEANED_PER_SHOWN = 8;

export function cleanDisplayName(text: string, maxChars = DISPLAY_NAME_MAX_CHARS): string {
  let end = Math.min(text.length, maxChars * CLEANED_PER_SHOWN);
  if (end < text.length && /[\ud800-\udbff]/.test(text[end - 1] ?? "")) end--;
  const head = text.slice(0, end);
  const clean = withFewMarks(cutText(withoutDirectionControls(head).replace(BREAKS, " ").replace(CONTROLS, "").trim(), maxChars));
  return end === text.length || clean.endsWith("…") ? clean : `${clean}…`;
}

/** The text's first `maxChars` characters and "…" when it has more. */
export function cutText(text: string, maxChars: number): string {
  if (text.length <= maxChars) return text;
  // By code point, so a letter outside the basic plane is never cut in half.
  let count = 0;
  let end = 0;
  for (const point of text) {
    if (count === maxChars) return `${text.slice(0, end)}…`;
    count++;
    end += point.length;
  }
  return text;
}

export interface DisplayNameProps {
  text: string;
  /** The element's class; it should keep the text on one line with an ellipsis. */
  class?: string;
  /** A tooltip of the cleaned text. */
  withTitle?: boolean;
}

export function DisplayName({ text, class: className, withTitle }: DisplayNameProps): JSX.Element {
  const clean = cleanDisplayName(text);
  return (
    <bdi dir="auto" class={className ? `zun-display-name ${className}` : "zun-display-name"} title={withTitle ? clean : undefined}>
      {clean}
    </bdi>
  );
}
