// Which agent messages a screen reader hears as they arrive. Only what came
// over the connection into the open conversation counts: a history page, a
// conversation opened again, rows drawn while scrolling and the person's own
// messages are never read out.

import { cutText } from "../components/DisplayName";
import type { MessageView } from "../snapshot";
import { spokenText } from "./spokenText";

/** What one announcement may cost a listener: a long answer is cut here. */
export const ANNOUNCED_CHARS = 300;
/** Messages read out from one update; a burst of more reads only its newest ones. */
export const ANNOUNCED_PER_UPDATE = 3;

export class ArrivalWatch {
  private readonly seen = new Set<string>();

  /** Everything the conversation holds when it is opened counts as already heard. */
  constructor(messages: readonly MessageView[]) {
    for (const message of messages) if (message.streaming !== true) this.seen.add(message.id);
  }

  /** The agent messages that arrived since the last call, oldest first, at most `ANNOUNCED_PER_UPDATE`. */
  arrivals(messages: readonly MessageView[]): MessageView[] {
    const fresh: MessageView[] = [];
    for (const message of messages) {
      // A reply still being written is heard once it is complete.
      if (message.streaming === true || this.seen.has(message.id)) continue;
      this.seen.add(message.id);
      if (message.role === "assistant" && message.arrivedLive === true && message.interrupted !== true) fresh.push(message);
    }
    return fresh.slice(-ANNOUNCED_PER_UPDATE);
  }
}

/** The words read out for one message: who sent it and its text as shown, on one line, cut to `ANNOUNCED_CHARS`. */
export function announcementOf(agentName: string, message: MessageView): string {
  let body = spokenText(message.text);
  if (body === "") body = (message.attachments ?? []).map((attachment) => attachment.name).join(", ");
  if (body === "") return "";
  const whole = `${agentName || "Агент"}: ${body}`;
  if (cutText(whole, ANNOUNCED_CHARS) === whole) return whole;
  // The ellipsis counts within the limit, and no space is left before it.
  return `${cutText(whole, ANNOUNCED_CHARS - 1).slice(0, -1).trimEnd()}…`;
}
