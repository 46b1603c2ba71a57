// One message of the conversation.

import type { JSX } from "preact";
import { memo } from "../components/memo";
import { formatClockTime } from "../../core/history";
import { LineIcon } from "../components/LineIcon";
import type { ApprovalDecision } from "../desktopController";
import type { Artifact } from "../inspector/artifacts";
import type { MessageView } from "../snapshot";
import { SENDING } from "../deliveryText";
import { ApprovalCard, ClarifyCard } from "./ActionCards";
import { MessageAttachments, ToolProgressLines } from "./MessageAttachments";
import { MessageText } from "./MessageText";

export interface MessageBubbleProps {
  message: MessageView;
  searchQuery: string;
  isCurrentSearchHit: boolean;
  onContextMenu: (event: MouseEvent, message: MessageView, selectedText: string) => void;
  onInspectArtifact?: (artifact: Artifact) => void;
  onApproveDecision: (approvalId: string, decision: ApprovalDecision) => void;
  onClarifySelect: (clarifyId: string, choice: string) => void;
  /** The person's message that did not go out: sent once more, or taken back into the composer. */
  onUnsent?: (message: MessageView, action: UnsentAction) => void;
}

export type UnsentAction = "resend" | "edit";

export function messageClockTime(createdAt: number): string {
  return formatClockTime(createdAt);
}

const SENDER: Record<MessageView["role"], string> = {
  user: "Ваше сообщение",
  assistant: "Сообщение агента",
  system: "Служебное сообщение",
};

/** What a screen reader names the message by before reading it: who wrote it and when. */
export function messageLabel(message: Pick<MessageView, "role" | "createdAt">): string {
  return `${SENDER[message.role]}, ${messageClockTime(message.createdAt)}`;
}

function selectedText(): string {
  return (typeof window === "undefined" ? "" : (window.getSelection()?.toString() ?? "")).trim();
}

// Drawn again only when its own props change: the stream passes the same
// handlers on every render, and an unchanged message keeps its object.
export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps): JSX.Element {
  const { message } = props;
  const rowClass = `zun-msg-row is-${message.role}${props.isCurrentSearchHit ? " is-search-hit" : ""}`;
  return (
    <article
      class={rowClass}
      data-message-id={message.id}
      aria-label={messageLabel(message)}
      onContextMenu={(event) => {
        event.preventDefault();
        props.onContextMenu(event, message, selectedText());
      }}
    >
      <div class="zun-msg-bubble">
        {message.replyToPreview && (
          <div class="zun-msg-reply-banner" title={message.replyToPreview}>
            {`↩ ${message.replyToPreview}`}
          </div>
        )}
        <div class="zun-msg-body">
          <MessageText
            text={message.text}
            messageId={message.id}
            createdAt={message.createdAt}
            streaming={message.streaming === true}
            searchQuery={props.searchQuery}
            isCurrentSearchHit={props.isCurrentSearchHit}
            onInspectArtifact={props.onInspectArtifact}
          />
        </div>
        {message.attachments && message.attachments.length > 0 && (
          <MessageAttachments
            attachments={message.attachments}
            createdAt={message.createdAt}
            onInspectArtifact={props.onInspectArtifact}
          />
        )}
        {message.toolProgress && message.toolProgress.length > 0 && <ToolProgressLines steps={message.toolProgress} />}
        {message.approval && <ApprovalCard approval={message.approval} onApproveDecision={props.onApproveDecision} />}
        {message.clarify && <ClarifyCard clarify={message.clarify} onClarifySelect={props.onClarifySelect} />}
      </div>
      <div class="zun-msg-meta">
        <time>{messageClockTime(message.createdAt)}</time>
        {message.interrupted && <span class="zun-msg-interrupted">Ответ прерван</span>}
        {/* Its words change by themselves as the wait goes on: a reader hears each change. */}
        {message.sending && (
          <span class="zun-msg-sending" role="status">
            {message.waiting ?? SENDING}
          </span>
        )}
        {message.notKept && <span class="zun-msg-unsent zun-msg-not-kept">{message.notKept}</span>}
        {message.unsent && (
          <span class="zun-msg-unsent" role="alert">
            {message.unsent}
          </span>
        )}
        {message.unsent && message.role === "user" && props.onUnsent && (
          <span class="zun-msg-unsent-actions">
            <button type="button" class="zun-msg-unsent-btn" onClick={() => props.onUnsent?.(message, "resend")}>
              Отправить снова
            </button>
            <button type="button" class="zun-msg-unsent-btn" onClick={() => props.onUnsent?.(message, "edit")}>
              Изменить
            </button>
          </span>
        )}
        {message.pinned && (
          <span>
            <LineIcon name="pin" size={12} /> Закреплено
          </span>
        )}
      </div>
    </article>
  );
});
