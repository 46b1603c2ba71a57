// A region no one sees that a screen reader reads politely: the text of each
// agent message that arrives in the open conversation. The stream itself stays
// quiet, because its rows come and go as the person scrolls.

import type { JSX } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { MessageView } from "../snapshot";
import { ANNOUNCED_PER_UPDATE, ArrivalWatch, announcementOf } from "./newMessages";
import { VISUALLY_HIDDEN } from "../components/visuallyHidden";

export interface NewMessageAnnouncerProps {
  /** The open conversation; another one starts from what it already holds. */
  conversation: string;
  agentName: string;
  messages: readonly MessageView[];
}

interface Announcement {
  key: number;
  text: string;
}

export function NewMessageAnnouncer({ conversation, agentName, messages }: NewMessageAnnouncerProps): JSX.Element {
  const watch = useRef<{ conversation: string; arrivals: ArrivalWatch } | null>(null);
  const counter = useRef(0);
  const [said, setSaid] = useState<readonly Announcement[]>([]);

  useLayoutEffect(() => {
    if (watch.current?.conversation !== conversation) {
      watch.current = { conversation, arrivals: new ArrivalWatch(messages) };
      setSaid([]);
      return;
    }
    const texts = watch.current.arrivals
      .arrivals(messages)
      .map((message) => announcementOf(agentName, message))
      .filter((text) => text !== "");
    if (texts.length === 0) return;
    // Each announcement is a new node: a screen reader reads additions, so the
    // same words arriving twice are read twice; old nodes go so the region stays small.
    const added = texts.map((text) => ({ key: ++counter.current, text }));
    setSaid((before) => [...before, ...added].slice(-ANNOUNCED_PER_UPDATE));
  }, [conversation, messages]);

  return (
    <div style={VISUALLY_HIDDEN} aria-live="polite" aria-relevant="additions" data-new-messages="">
      {said.map((announcement) => (
        <p key={announcement.key}>{announcement.text}</p>
      ))}
    </div>
  );
}
