// The scrolling conversation of the active session, its empty state, the
// file drop target and the message context menu. Only the messages in and
// near the visible part of the stream are in the page: with software drawing
// every element costs memory and time, and conversations run to thousands.

import type { JSX } from "preact";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { DisplayName } from "../components/DisplayName";
import type { ApprovalDecision } from "../desktopController";
import type { Artifact } from "../inspector/artifacts";
import type { MessageView } from "../snapshot";
import { MessageBubble, type MessageBubbleProps, type UnsentAction } from "./MessageBubble";
import { MessageContextMenu, placeContextMenu, type ChatContextMenu } from "./MessageContextMenu";
import { EndKeeper } from "./endKeeper";
import { droppedFiles, type DroppedFile } from "./pendingAttachments";
import type { StreamPlace } from "./streamPlace";
import { useVirtualRows } from "./useVirtualRows";
import { keyHint } from "../components/keyHint";
import type { HistoryFailureView } from "./HistoryFailureNotice";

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
  onUnsent?: (message: MessageView, action: UnsentAction) => void;
  onDropFilesOnChat: (files: DroppedFile[]) => void;
  /** Where the person left this conversation; without one it opens at the newest message. */
  place?: StreamPlace | null;
  /** Called when the stream goes away (another agent is shown) with where it was. */
  onLeave?: (place: StreamPlace) => void;
  /** The conversation's earlier messages that the agent still holds. */
  earlier?: EarlierMessages;
  /** The history did not come: an empty stream is not a new conversation, and does not greet. */
  historyMissing?: boolean;
}

export interface EarlierMessages {
  /** The agent holds messages before the first one shown. */
  more: boolean;
  /** They have been asked for and are on their way. */
  loading: boolean;
  /** The person reached the top: ask for them; false when nothing could be asked. */
  onReachTop: () => boolean;
  /** The last page was refused: why, and the way to ask again; no scroll asks by itself meanwhile. */
  failure?: HistoryFailureView | null;
}

export const EARLIER_LOADING_TEXT = "Загрузка более ранних сообщений…";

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
        <kbd class="zun-kbd">{keyHint("K")}</kbd>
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

// The stream's own padding (the style sheet's), kept by the row layout so the
// rows' offsets are the stream's scroll offsets.
const PADDING_TOP = 20;
const PADDING_BOTTOM = 12;
const ROW_GAP = 14;
// A short one-line message; measured sizes replace it as rows are drawn.
const ESTIMATED_ROW = 84;
const OVERSCAN = 6;
const AT_END_SLACK = 4;
const WINDOWED = { paddingTop: 0, paddingBottom: 0 } as const;
// Earlier messages are asked for this close to the top, before the person gets there.
const NEAR_TOP = 240;
const LOADING_ROW = 32;
const SLOT = { position: "absolute", left: 0, right: 0 } as const;

type BubbleHandlers = Pick<MessageBubbleProps, "onContextMenu" | "onApproveDecision" | "onClarifySelect"> & {
  onInspectArtifact: (artifact: Artifact) => void;
  onUnsent: (message: MessageView, action: UnsentAction) => void;
};

/** The person's newest message and what shows of it, as one comparable text. */
function ownNewestState(messages: readonly MessageView[]): { id: string | null; state: string } {
  let index = messages.length - 1;
  while (index >= 0 && messages[index]!.role !== "user") index -= 1;
  const own = messages[index];
  if (!own) return { id: null, state: "" };
  const delivery = own.unsent !== undefined ? `unsent:${own.unsent}` : own.sending ? "sending" : "sent";
  return { id: own.id, state: `${delivery}|${own.text.length}|${own.attachments?.length ?? 0}` };
}

export function ChatStream(props: ChatStreamProps): JSX.Element {
  const { messages, activeSearchMessageId, onSetContextMenu } = props;
  const root = useRef<HTMLDivElement>(null);
  const [dropping, setDropping] = useState(false);
  const dragDepth = useRef(0);
  const seenCount = useRef(messages.length);
  const seenLast = useRef(messages.at(-1)?.id);
  const loadingEarlier = props.earlier?.loading === true;
  const latest = useRef(props);
  latest.current = props;
  const [opening] = useState(() => props.place ?? null);
  const restore = opening !== null && !opening.atEnd;
  // The scroll this stream last asked for, until it settles (0: none under way).
  const asked = useRef(0);
  const askedCount = useRef(0);
  const untilSettled = (): { onSettled: () => void } => {
    const token = ++askedCount.current;
    asked.current = token;
    return {
      onSettled: () => {
        if (asked.current !== token) return;
        asked.current = 0;
        keeper.rested();
      },
    };
  };

  const rows = useVirtualRows(
    {
      count: messages.length,
      getScrollElement: () => root.current,
      estimateSize: () => ESTIMATED_ROW,
      // Sizes belong to messages, not places: earlier messages arriving above keep them right.
      getItemKey: (index) => messages[index]?.id ?? index,
      // The loading row takes its place above the first message; the rows keep theirs on screen.
      paddingStart: PADDING_TOP + (loadingEarlier ? LOADING_ROW : 0),
      paddingEnd: PADDING_BOTTOM,
      gap: ROW_GAP,
      overscan: OVERSCAN,
      // At the newest message, rows that grow or get measured keep it in view.
      anchorTo: "end",
      scrollEndThreshold: AT_END_SLACK,
      initialOffset: restore ? opening.offset : 0,
      initialMeasurementsCache: restore ? opening.measured : [],
    },
    {
      beforeUnmount: (left) =>
        latest.current.onLeave?.({ atEnd: left.isAtEnd(), offset: left.scrollOffset ?? 0, measured: left.takeSnapshot() }),
      scrolling: () => asked.current !== 0,
      heldAtEnd: () => keeper.holds(),
    },
  );

  const [keeper] = useState(
    () => new EndKeeper({ toEnd: () => rows.scrollToEnd(), scrolling: () => asked.current !== 0, slack: AT_END_SLACK }),
  );
  useLayoutEffect(() => (root.current ? keeper.watch(root.current) : undefined), []);

  // A conversation opens at its newest message unless the person left it elsewhere.
  useLayoutEffect(() => {
    if (!restore && messages.length > 0) {
      rows.scrollToEnd(untilSettled());
      keeper.hold();
    }
  }, []);

  // More messages scroll to the newest; a stream that was empty is opened there at once.
  // Before the frame is drawn: a page of history shows its newest message in its first
  // frame, not after a frame of its oldest ones.
  // Earlier messages put above keep the person where they were.
  useLayoutEffect(() => {
    const before = seenCount.current;
    const last = messages.at(-1)?.id;
    const newest = last !== seenLast.current;
    seenCount.current = messages.length;
    seenLast.current = last;
    if (messages.length > before && (before === 0 || newest)) {
      rows.scrollToEnd({ ...untilSettled(), ...(before > 0 ? { behavior: "smooth" as const } : {}) });
      keeper.hold();
    }
  }, [messages.length]);

  // The person's newest message is shown whatever becomes of it: on its way,
  // sent, or not sent with its reason and buttons, a taller bubble.
  const ownNewest = ownNewestState(messages);
  const seenOwnNewest = useRef(ownNewest);
  useLayoutEffect(() => {
    const before = seenOwnNewest.current;
    seenOwnNewest.current = ownNewest;
    if (before.id !== null && before.id === ownNewest.id && before.state !== ownNewest.state) {
      if (asked.current === 0) rows.scrollToEnd();
      keeper.hold();
    }
  }, [ownNewest.id, ownNewest.state]);

  const askEarlierNearTop = () => {
    const earlier = latest.current.earlier;
    const element = root.current;
    if (!earlier?.more || earlier.loading || earlier.failure || !element || asked.current !== 0) return;
    // Scroll events come faster than the answer that a page is on its way.
    if (element.scrollTop >= NEAR_TOP || askedEarlierAt.current === latest.current.messages.length) return;
    if (earlier.onReachTop()) askedEarlierAt.current = latest.current.messages.length;
  };
  // A page that still leaves the person at the top asks for the next one.
  const wasLoading = useRef(loadingEarlier);
  const askedEarlierAt = useRef(-1);
  useEffect(() => {
    if (wasLoading.current && !loadingEarlier) {
      askedEarlierAt.current = -1;
      askEarlierNearTop();
    }
    wasLoading.current = loadingEarlier;
  }, [loadingEarlier]);

  // The hit's row may be far outside the drawn window: scroll by its index, not its element.
  useEffect(() => {
    if (!activeSearchMessageId) return;
    const index = latest.current.messages.findIndex((message) => message.id === activeSearchMessageId);
    if (index < 0) return;
    keeper.release();
    rows.scrollToIndex(index, { align: "center", behavior: "smooth", ...untilSettled() });
  }, [activeSearchMessageId]);

  const closeMenu = useCallback(() => onSetContextMenu(null), [onSetContextMenu]);

  // The same functions on every render, so bubbles whose message did not change are not drawn again.
  const handlers = useMemo<BubbleHandlers>(
    () => ({
      onContextMenu: (event, message, selectedText) => {
        const { x, y } = placeContextMenu(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
        latest.current.onSetContextMenu({ x, y, message, selectedText });
      },
      onInspectArtifact: (artifact) => latest.current.onInspectArtifact?.(artifact),
      onApproveDecision: (approvalId, decision) => latest.current.onApproveDecision(approvalId, decision),
      onClarifySelect: (clarifyId, choice) => latest.current.onClarifySelect(clarifyId, choice),
      onUnsent: (message, action) => latest.current.onUnsent?.(message, action),
    }),
    [],
  );
  const inspect = props.onInspectArtifact ? handlers.onInspectArtifact : undefined;

  // The menu and the drop overlay sit beside the scrolling stream, not in it:
  // the stream is contained, so inside it they would be placed and clipped by
  // its box, and the overlay would scroll away with the messages.
  return (
    <>
      <div
        ref={root}
        class="zun-chat-stream"
        // A log a screen reader can walk through; it stays quiet by itself,
        // because windowed rows are added as the person scrolls, and new agent
        // messages are read from a region of their own.
        role="log"
        aria-label="Сообщения диалога"
        aria-live="off"
        // A long conversation scrolls, and a keyboard scrolls only what it can
        // reach: the log itself is a Tab stop, or plain text messages could be
        // read back only with a mouse.
        tabIndex={0}
        style={messages.length === 0 ? undefined : WINDOWED}
        onScroll={askEarlierNearTop}
        onWheel={(event) => {
          // At the very top a wheel turn scrolls nothing, so no scroll event tells of it.
          if (event.deltaY < 0) askEarlierNearTop();
        }}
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
          props.historyMissing === true ? null : <EmptyStream agentName={props.agentName} />
        ) : (
          <div data-chat-rows="" style={{ position: "relative", flex: "none", height: `${rows.getTotalSize()}px` }}>
            <div role="status" class="zun-history-loading" style={{ ...SLOT, top: `${PADDING_TOP}px` }}>
              {loadingEarlier ? EARLIER_LOADING_TEXT : ""}
            </div>
            {rows.getVirtualItems().map((row) => {
              const message = messages[row.index]!;
              return (
                <div key={row.key} data-index={row.index} ref={rows.measureElement} style={{ ...SLOT, top: `${row.start}px` }}>
                  <MessageBubble
                    message={message}
                    searchQuery={props.searchQuery}
                    isCurrentSearchHit={message.id === activeSearchMessageId}
                    onContextMenu={handlers.onContextMenu}
                    onInspectArtifact={inspect}
                    onApproveDecision={handlers.onApproveDecision}
                    onClarifySelect={handlers.onClarifySelect}
                    onUnsent={props.onUnsent ? handlers.onUnsent : undefined}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
      {props.contextMenu && (
        <MessageContextMenu
          menu={props.contextMenu}
          onClose={closeMenu}
          onReplyMessage={props.onReplyMessage}
          onTogglePinMessage={props.onTogglePinMessage}
          onInspectArtifact={props.onInspectArtifact}
        />
      )}
      {dropping && <DropOverlay over={root.current} />}
    </>
  );
}
