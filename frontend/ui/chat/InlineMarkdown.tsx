// One line of agent text with its inline formatting and find-in-dialog marks.

import type { ComponentChildren, JSX } from "preact";
import { useMemo } from "preact/hooks";
import { drawnText } from "./drawnText";
import { highlightMatches, type MarksLeft } from "./highlightMatches";
import { openableLinkTarget } from "./linkTarget";
import { parseMarkdownInline } from "./markdown";

export interface InlineMarkdownProps {
  text: string;
  searchQuery: string;
  isCurrentHitMessage: boolean;
  /** The marks the message has left to draw, shared by its texts in order. */
  marks?: MarksLeft;
}

// Line feeds become breaks so a paragraph keeps the lines the agent wrote.
function marked(source: string, query: string, current: boolean, marks: MarksLeft | undefined): ComponentChildren {
  const text = drawnText(source);
  if (!text.includes("\n")) return highlightMatches(text, query, current, marks);
  return text
    .split("\n")
    .map((line, index) => [index > 0 ? <br key={`br${index}`} /> : null, highlightMatches(line, query, current, marks)]);
}

export function InlineMarkdown({ text, searchQuery, isCurrentHitMessage, marks }: InlineMarkdownProps): JSX.Element {
  const tokens = useMemo(() => parseMarkdownInline(text), [text]);
  return (
    <>
      {tokens.map((token, index) => {
        const inner = marked(token.text, searchQuery, isCurrentHitMessage, marks);
        switch (token.type) {
          case "bold":
            return <strong key={index}>{inner}</strong>;
          case "italic":
            return <em key={index}>{inner}</em>;
          case "code":
            return (
              <code key={index} class="zun-inline-code">
                {inner}
              </code>
            );
          case "link": {
            const target = openableLinkTarget(token.href);
            if (target === null) return <span key={index}>{inner}</span>;
            return (
              <a key={index} class="zun-md-link" href={target} title={target} target="_blank" rel="noopener noreferrer">
                {inner}
              </a>
            );
          }
          default:
            return <span key={index}>{inner}</span>;
        }
      })}
    </>
  );
}
