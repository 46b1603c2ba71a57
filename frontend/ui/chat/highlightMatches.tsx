// Marks find-in-dialog hits inside one piece of rendered text.

import type { ComponentChildren } from "preact";

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const hitPattern = (needle: string) => new RegExp(escapePattern(needle), "gi");

/** Marks left to draw; every mark drawn takes one. */
export interface MarksLeft {
  left: number;
}

/**
 * The text with its hits marked, as many as `marks` has left; the hits after
 * those stay plain text.
 */
export function highlightMatches(
  text: string,
  query: string,
  isCurrent: boolean,
  marks: MarksLeft = { left: Number.POSITIVE_INFINITY },
): ComponentChildren {
  const needle = query.trim();
  if (needle === "" || marks.left <= 0) return text;
  const markClass = isCurrent ? "zun-search-mark is-current" : "zun-search-mark";
  const parts: ComponentChildren[] = [];
  const pattern = hitPattern(needle);
  let from = 0;
  for (let hit = pattern.exec(text); hit !== null && marks.left > 0; hit = pattern.exec(text)) {
    if (hit.index > from) parts.push(text.slice(from, hit.index));
    parts.push(
      <mark key={hit.index} class={markClass}>
        {hit[0]}
      </mark>,
    );
    marks.left--;
    from = hit.index + hit[0].length;
  }
  if (parts.length === 0) return text;
  if (from < text.length) parts.push(text.slice(from));
  return parts;
}
