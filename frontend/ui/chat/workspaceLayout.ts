// Small rules of the workspace layout: how wide the inspector may be and
// what a reply quotes.
import type { ReplyTarget } from "../outgoing";
import type { MessageView } from "../snapshot";

export const MIN_PANEL_WIDTH = 280;
export const MAX_PANEL_WIDTH = 720;

/** Between 280 and 720 px and at most half the window, but never below 280. */
export function clampPanelWidth(width: number, viewportWidth = 1440): number {
  const upper = Math.max(MIN_PANEL_WIDTH, Math.min(MAX_PANEL_WIDTH, Math.round(viewportWidth / 2)));
  return Math.min(upper, Math.max(MIN_PANEL_WIDTH, Math.round(width)));
}

/** The quoted text on one line, cut by code point so no emoji is split. */
export function replyTargetOf(message: Pick<MessageView, "id">, text: string, maxChars: number): ReplyTarget {
  const preview = Array.from(text.replace(/\s+/gu, " ")).slice(0, maxChars).join("");
  return { messageId: message.id, preview };
}
