// The per-message menu of the stream: copy, quote, reply, pin, inspect.

import type { JSX } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { copyToClipboard } from "../hostBridge";
import type { Artifact } from "../inspector/artifacts";
import type { MessageView } from "../snapshot";

/** The open menu as the workspace keeps it; x and y are viewport pixels. */
export interface ChatContextMenu {
  x: number;
  y: number;
  message: MessageView;
  selectedText: string;
}

export const CONTEXT_MENU_EDGE = 8;
export const CONTEXT_MENU_EXTENT = 230;
export const QUOTE_FALLBACK_CHARS = 140;

/** Keeps the menu inside the window: clear of the far edges by its own size. */
export function placeContextMenu(pointerX: number, pointerY: number, width: number, height: number): { x: number; y: number } {
  const clamp = (at: number, extent: number) =>
    Math.max(CONTEXT_MENU_EDGE, Math.min(at, extent - CONTEXT_MENU_EXTENT));
  return { x: clamp(pointerX, width), y: clamp(pointerY, height) };
}

// By code point, so a quote never ends in half an emoji.
function leadingCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join("");
}

export interface MessageContextMenuProps {
  menu: ChatContextMenu;
  onClose: () => void;
  onReplyMessage: (message: MessageView, quote?: string) => void;
  onTogglePinMessage?: (messageId: string) => void;
  onInspectArtifact?: (artifact: Artifact) => void;
}

export function MessageContextMenu({
  menu,
  onClose,
  onReplyMessage,
  onTogglePinMessage,
  onInspectArtifact,
}: MessageContextMenuProps): JSX.Element {
  const root = useRef<HTMLDivElement>(null);
  const { message, selectedText } = menu;

  // Any click elsewhere and any scroll anywhere close the menu.
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && root.current.contains(event.target)) return;
      onClose();
    };
    const onScroll = () => onClose();
    document.addEventListener("click", onClick, true);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("click", onClick, true);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, [onClose]);

  const entry = (label: string, action: () => void) => (
    <button
      type="button"
      role="menuitem"
      class="zun-context-item"
      onClick={() => {
        action();
        onClose();
      }}
    >
      {label}
    </button>
  );

  return (
    <div ref={root} class="zun-context-menu" role="menu" style={{ left: `${menu.x}px`, top: `${menu.y}px` }}>
      {entry(selectedText ? "Копировать выделенное" : "Копировать", () => {
        void copyToClipboard(selectedText || message.text);
      })}
      {entry("Цитировать выделенное", () =>
        onReplyMessage(message, selectedText || leadingCharacters(message.text, QUOTE_FALLBACK_CHARS)),
      )}
      {entry("Ответить", () => onReplyMessage(message))}
      {onTogglePinMessage && entry(message.pinned ? "Открепить" : "Закрепить", () => onTogglePinMessage(message.id))}
      {onInspectArtifact &&
        entry("Открыть в инспекторе", () =>
          onInspectArtifact({
            id: `art-msg-${message.id}`,
            kind: "markdown",
            title: "Сообщение в инспекторе",
            content: message.text,
            createdAt: message.createdAt,
          }),
        )}
    </div>
  );
}
