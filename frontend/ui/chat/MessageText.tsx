// The text of one message. A very long one shows its beginning until the
// person asks for the rest: laying out megabytes of text would hold up both
// windows, which share one web process.

import type { JSX } from "preact";
import { useMemo, useState } from "preact/hooks";
import type { Artifact } from "../inspector/artifacts";
import { textCut } from "./markdown";
import { shownBlocks } from "./messageBudget";
import { MessageBlocks } from "./MessageBlocks";

/** Longer texts are shown cut until the person opens them. */
export const COLLAPSED_TEXT_CHARS = 65_536;
export const SHOW_ALL_LABEL = "Показать полностью";

export interface MessageTextProps {
  text: string;
  messageId: string;
  createdAt: number;
  streaming: boolean;
  searchQuery: string;
  isCurrentSearchHit: boolean;
  onInspectArtifact?: ((artifact: Artifact) => void) | undefined;
}

export function MessageText(props: MessageTextProps): JSX.Element {
  const { text } = props;
  const [expanded, setExpanded] = useState(false);
  const cut = expanded ? text.length : textCut(text, COLLAPSED_TEXT_CHARS);
  const shown = cut < text.length ? `${text.slice(0, cut)}…` : text;
  const blocks = useMemo(() => shownBlocks(shown), [shown]);
  return (
    <>
      <MessageBlocks
        blocks={blocks}
        messageId={props.messageId}
        createdAt={props.createdAt}
        streaming={props.streaming}
        searchQuery={props.searchQuery}
        isCurrentSearchHit={props.isCurrentSearchHit}
        onInspectArtifact={props.onInspectArtifact}
      />
      {cut < text.length && (
        <button type="button" class="zun-mini-btn zun-msg-show-all" onClick={() => setExpanded(true)}>
          {SHOW_ALL_LABEL}
        </button>
      )}
    </>
  );
}
