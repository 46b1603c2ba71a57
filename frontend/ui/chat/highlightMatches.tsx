// Marks find-in-dialog hits inside one piece of rendered text.

import type { ComponentChildren } from "preact";

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function highlightMatches(text: string, query: string, isCurrent: boolean): ComponentChildren {
  const needle = query.trim();
  if (needle === "") return text;
  const markClass = isCurrent ? "zun-search-mark is-current" : "zun-search-mark";
  // A capture group keeps the hits in the split: odd positions are hits.
  const parts = text.split(new RegExp(`(${escapePattern(needle)})`, "gi"));
  return parts.map((part, index) =>
    index % 2 === 1 ? (
      <mark key={index} class={markClass}>
        {part}
      </mark>
    ) : (
      part
    ),
  );
}
