// The scrolling conversation of the active session, its empty state, the
// file drop target and the message context menu.

import type { JSX } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { DisplayName } from "../components/DisplayName";
import type { ApprovalDecision } from "../desktopController";
import type { Artifact } from "../inspector/artifacts";
import type { MessageView } from "../snapshot";
import { MessageBubble } from "./MessageBubble";
import { MessageContextMenu, placeContextMenu, type ChatContextMenu } from "./MessageContextMenu";
import { droppedFiles, type DroppedFile } from "./pendingAttachments";

export const MASCOT_PICTURE = "/assets/mascot-cut.png";

export interface ChatStreamProps {
  messages: readonly MessageView[];
  agentName: string;
  searchQuery: string;
  activeSearchMessageId: string | null;
  contextMenu: ChatContextMenu | null;
  onSetContextMenu: (menu: ChatContextMenu | null) => void;
  onReplyMessage: (message: MessageView, quote?: string) => void;
  onTogglePinMessage?: (messageId: string) => void;
  onInspectArtifact?: (artifact: Artifact) => void;
  onApproveDecision: (approvalId: string, decision: ApprovalDecision) => void;
  onClarifySelect: (clarifyId: string, choice: string) => void;
  onDropFilesOnChat: (files: DroppedFile[]) => void;
}

function EmptyStream({ agentName }: { agentName: string }): JSX.Element {
  return (
    <div class="zun-chat-empty">
      <img src={MASCOT_PICTURE} alt="" />
      <h2>
        {"Диалог с "}
        <DisplayName text={agentName || "Zun Desktop"} withTitle />
      </h2>
      <p>
        {"Напишите сообщение, перетащите файлы прямо в окно чата или нажмите "}
        <kbd class="zun-kbd">⌘K</kbd>
        {" для быстрого перехода."}
      </p>
    </div>
  );
}

const OVERLAY_MARGIN = 10;

function DropOverlay({ over }: { over: HTMLElement | null }): JSX.Element {
  const box = over
    ? {
        top: `${over.offsetTop + OVERLAY_MARGIN}px`,
        left: `${over.offsetLeft + OVERLAY_MARGIN}px`,
        width: `${Math.max(0, over.clientWidth - 2 * OVERLAY_MARGIN)}px`,
        height: `${Math.max(0, over.clientHeight - 2 * OVERLAY_MARGIN)}px`,
        right: "auto",
        bottom: "auto",
      }
    : undefined;
  return (
    <div class="zun-drop-overlay" style={box}>
      <div>Отпустите файлы, чтобы прикрепить к диалогу</div>
      <div>Или перетащите на иконку нужного агента слева в рельсе</div>
    </div>
  );
}

export function ChatStream(props: ChatStreamProps): JSX.Element {
  const { messages, activeSearchMessageId, onSetContextMenu } = props;
  const root = useRef<HTMLDivElement>(null);
  const [dropping, setDropping] = useState(false);
  const dragDepth = useRef(0);
  // Starts at the first count, so opening a conversation does not scroll.
  const seenCount = useRef(messages.length);

  useEffect(() => {
    const grew = messages.length > seenCount.current;
    seenCount.current = messages.length;
    const element = root.current;
    if (grew && element) element.scrollTo({ top: element.scrollHeight, behavior: "smooth" });
  }, [messages.length]);

  useEffect(() => {
    if (!activeSearchMessageId || !root.current) return;
    const rows = root.current.querySelectorAll<HTMLElement>("[data-message-id]");
    const hit = Array.from(rows).find((row) => row.getAttribute("data-message-id") === activeSearchMessageId);
    hit?.scrollIntoView({ behavior: "smooth", block: "center" });
  }, [activeSearchMessageId]);

  const closeMenu = useCallback(() => onSetContextMenu(null), [onSetContextMenu]);

  const openMenu = (event: MouseEvent, message: MessageView, selectedText: string) => {
    const { x, y } = placeContextMenu(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
    onSetContextMenu({ x, y, message, selectedText });
  };

  // The overlay sits beside the scrolling stream, not in it, placed over the
  // stream's visible box: inside, it would scroll away with the messages.
  return (
    <>
      <div
        ref={root}
        class="zun-chat-stream"
        onDragEnter={() => {
          dragDepth.current += 1;
          setDropping(true);
        }}
        onDragLeave={() => {
          dragDepth.current = Math.max(0, dragDepth.current - 1);
          if (dragDepth.current === 0) setDropping(false);
        }}
        onDragOver={(event) => {
          event.preventDefault();
          if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
        }}
        onDrop={(event) => {
          event.preventDefault();
          dragDepth.current = 0;
          setDropping(false);
          const files = droppedFiles(event.dataTransfer);
          if (files.length > 0) props.onDropFilesOnChat(files);
        }}
      >
        {messages.length === 0 ? (
          <EmptyStream agentName={props.agentName} />
        ) : (
          messages.map((message) => (
            <MessageBubble
              key={message.id}
              message={message}
              searchQuery={props.searchQuery}
              isCurrentSearchHit={message.id === activeSearchMessageId}
              onContextMenu={openMenu}
              onInspectArtifact={props.onInspectArtifact}
              onApproveDecision={props.onApproveDecision}
              onClarifySelect={props.onClarifySelect}
            />
          ))
        )}
        {props.contextMenu && (
          <MessageContextMenu
            menu={props.contextMenu}
            onClose={closeMenu}
            onReplyMessage={props.onReplyMessage}
            onTogglePinMessage={props.onTogglePinMessage}
            onInspectArtifact={props.onInspectArtifact}
          />
        )}
      </div>
      {dropping && <DropOverlay over={root.current} />}
    </>
  );
}
