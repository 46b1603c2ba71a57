// The main window's work area: rail, sessions, the chat column, the
// resizable inspector and the command palette. A pure view over the
// controller's snapshot and the settings; it keeps only transient state
// (drafts, pending attachments, the reply target, find, palette, menu).
import type { JSX } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { shownAgentOf } from "./shownAgent";
import type { ApprovalDecision } from "../desktopController";
import type { Artifact } from "../inspector/artifacts";
import type { Attachment, OutgoingMessage, ReplyTarget } from "../outgoing";
import type { AgentSummary, MessageView, SessionView } from "../snapshot";
import { AgentRail } from "./AgentRail";
import { useComposerHeight } from "./useComposerHeight";
import { useComposerFocusMemory } from "./composerFocusMemory";
import { noPageSession, type PageSession } from "../pageSession";
import { ChatHeader } from "./ChatHeader";
import { OfflineNotice } from "./OfflineNotice";
import { ChatSearchBar } from "./ChatSearchBar";
import { NewMessageAnnouncer } from "./NewMessageAnnouncer";
import { ChatStream, type EarlierMessages } from "./ChatStream";
import { RefusedFrameNotice } from "./RefusedFrameNotice";
import { HistoryFailureNotice, type HistoryFailureView } from "./HistoryFailureNotice";
import { searchChat, stepMatch, type StepDirection } from "./chatSearch";
import { CommandPalette } from "./CommandPalette";
import {
  buildPaletteItems,
  builtInPaletteActions,
  DEFAULT_SLASH_COMMANDS,
  type PaletteAction,
  type PaletteItem,
  type PaletteModel,
  type SlashCommand,
} from "./commandPalette";
import { Composer, type ComposerProps } from "./Composer";
import { createDraftStore, useDraft, type DraftStore } from "./draftStore";
import type { ChatContextMenu } from "./MessageContextMenu";
import type { UnsentAction } from "./MessageBubble";
import { holdDiskFiles } from "../../core/heldDiskFiles";
import { resolveFileDrop, type DroppedFile, type FileDropZone } from "./pendingAttachments";
import { SessionSidebar } from "./SessionSidebar";
import type { StreamPlaces } from "./streamPlace";
import { useSessionSidebar } from "./useSessionSidebar";
import { clampPanelWidth, replyTargetOf } from "./workspaceLayout";
import { installWorkspaceShortcuts, type ShortcutAction } from "./workspaceShortcuts";
import { modalOpenOutside } from "../components/modalDialogs";
import { useStableHandlers } from "../components/useStableHandlers";

export interface InspectorContext {
  width: number;
  activeAgent: AgentSummary | null;
  activeSession: SessionView | null;
  selectedArtifact: Artifact | null;
  onSelectArtifact: (artifact: Artifact | null) => void;
  onClose: () => void;
}

export interface WorkspaceShellProps {
  agents: readonly AgentSummary[];
  activeAgentId: string;
  onSelectAgent: (agentId: string) => void;
  sessions: readonly SessionView[];
  activeSessionId: string;
  onSelectSession: (sessionId: string) => void;
  onNewSession: () => void;
  onTogglePinSession?: (sessionId: string) => void;
  messages: readonly MessageView[];
  /** The conversation's earlier messages the agent still holds. */
  earlierMessages?: EarlierMessages;
  /** The conversation's history did not come and is being asked for again. */
  historyFailure?: HistoryFailureView | null;
  /** Set while the conversation lacks a message of the agent's refused for its size: the person's way to say it was read. */
  onDismissRefusedFrame?: () => void;
  isStreaming: boolean;
  /** A returned promise that rejects gives the text and attachments back to an empty draft. */
  onSendMessage: (message: OutgoingMessage) => void | Promise<unknown>;
  onStopStreaming: () => void;
  onTogglePinMessage?: (messageId: string) => void;
  onApproveDecision: (approvalId: string, decision: ApprovalDecision) => void;
  onClarifySelect: (clarifyId: string, choice: string) => void;
  /** Sends the person's message that did not go out once more. */
  onResendUnsent?: (messageId: string) => void;
  /** Takes the person's message that did not go out back, for the composer; null when it is gone. */
  onTakeBackUnsent?: (messageId: string) => OutgoingMessage | null;
  models?: readonly PaletteModel[];
  onSelectModel?: (modelId: string) => void;
  slashCommands?: readonly SlashCommand[];
  extraPaletteActions?: readonly PaletteAction[];
  onExecutePaletteAction?: (actionId: string) => void;
  theme: string;
  font: string;
  iconStyle: string;
  enterToSend: boolean;
  liveVoiceActive: boolean;
  inspectorOpen?: boolean;
  onInspectorOpenChange?: (open: boolean) => void;
  initialInspectorWidth?: number;
  selectedArtifact?: Artifact | null;
  onSelectArtifact?: (artifact: Artifact | null) => void;
  renderInspector?: (context: InspectorContext) => JSX.Element | null;
  onOpenPairing: () => void;
  onOpenSettings: () => void;
  onOpenChannels: () => void;
  onOpenModelPicker: () => void;
  onToggleLiveVoice: () => void;
  onCaptureScreenshot?: () => Promise<void>;
  /**
   * True while the root shows a dialog, drawer, lock or call screen above the
   * workspace. The workspace's keys also stand aside on their own whenever a
   * modal element (aria-modal "true") outside it is open.
   */
  dialogOpen?: boolean;
  /** Where the drafts and the composer's focus are kept for a page that comes back; nowhere unless given. */
  pageSession?: PageSession;
}

const NO_MODELS: readonly PaletteModel[] = [];
const NO_ACTIONS: readonly PaletteAction[] = [];
const NO_ATTACHMENTS: readonly Attachment[] = [];
const NO_PALETTE_ITEMS: readonly PaletteItem[] = [];

function newestPending<T>(messages: readonly MessageView[], pick: (message: MessageView) => T | undefined): T | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const found = pick(messages[i]!);
    if (found !== undefined) return found;
  }
  return null;
}

interface DragOrigin {
  pointerX: number;
  width: number;
}

export function WorkspaceShell(props: WorkspaceShellProps): JSX.Element {
  const {
    agents,
    activeAgentId: requestedAgentId,
    onSelectAgent,
    sessions,
    activeSessionId,
    messages,
    models = NO_MODELS,
    slashCommands = DEFAULT_SLASH_COMMANDS,
    extraPaletteActions = NO_ACTIONS,
    iconStyle,
    liveVoiceActive,
  } = props;

  const [sidebarOpen, setSidebarOpen, narrow] = useSessionSidebar();
  const [ownInspectorOpen, setOwnInspectorOpen] = useState(false);
  const [inspectorWidth, setInspectorWidth] = useState(props.initialInspectorWidth ?? 380);
  const [dragOrigin, setDragOrigin] = useState<DragOrigin | null>(null);
  const [ownArtifact, setOwnArtifact] = useState<Artifact | null>(null);
  const pageSession = props.pageSession ?? noPageSession;
  const [drafts] = useState(() => createDraftStore(pageSession.drafts(), (all) => pageSession.saveDrafts(all)));
  const [pending, setPending] = useState<Readonly<Record<string, readonly Attachment[]>>>(() => pageSession.attachments());
  useEffect(() => pageSession.saveAttachments(pending), [pageSession, pending]);
  // What waits under any agent's composer is in use; what left it (sent, taken off) may be let go.
  useEffect(() => {
    void holdDiskFiles("composer", Object.values(pending).flatMap((files) => files.map((file) => file.localPath)));
  }, [pending]);
  const [replyTarget, setReplyTarget] = useState<ReplyTarget | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [findQuery, setFindQuery] = useState("");
  const [hitIndex, setHitIndex] = useState(0);
  const [contextMenu, setContextMenu] = useState<ChatContextMenu | null>(null);
  // Where the person left each agent's conversation.
  const streamPlaces = useRef<StreamPlaces>(new Map());

  const activeAgent = shownAgentOf(agents, requestedAgentId);
  // A draft typed while the controller has not named an active agent yet belongs to the one shown.
  const activeAgentId = activeAgent?.id ?? requestedAgentId;
  const agentSessions = useMemo(() => sessions.filter((session) => session.agentId === activeAgentId), [sessions, activeAgentId]);
  const activeSession = agentSessions.find((session) => session.id === activeSessionId) ?? agentSessions[0] ?? null;
  const sessionId = activeSession?.id ?? activeSessionId;
  const pendingApproval = newestPending(messages, (m) => (m.approval?.status === "pending" ? m.approval : undefined));
  const pendingClarify = newestPending(messages, (m) =>
    m.clarify?.status === "pending" && m.clarify.choices.length > 0 ? m.clarify : undefined,
  );
  const hits = useMemo(() => (findOpen ? searchChat(messages, findQuery) : []), [findOpen, messages, findQuery]);
  const currentHitMessageId = findOpen ? (hits[hitIndex]?.messageId ?? null) : null;

  useEffect(() => setHitIndex(0), [findQuery, activeSessionId]);

  const inspectorOpen = props.inspectorOpen ?? ownInspectorOpen;
  const setInspectorOpen = (open: boolean): void => {
    if (props.onInspectorOpenChange) props.onInspectorOpenChange(open);
    else setOwnInspectorOpen(open);
  };
  const selectedArtifact = props.selectedArtifact !== undefined ? props.selectedArtifact : ownArtifact;
  const selectArtifact = (artifact: Artifact | null): void => {
    if (props.onSelectArtifact) props.onSelectArtifact(artifact);
    else setOwnArtifact(artifact);
    if (artifact !== null) setInspectorOpen(true);
  };

  const attachments = pending[activeAgentId] ?? NO_ATTACHMENTS;
  const setDraft = (agentId: string, text: string): void => drafts.set(agentId, text);
  const addAttachments = (agentId: string, added: readonly Attachment[]): void =>
    setPending((all) => ({ ...all, [agentId]: [...(all[agentId] ?? []), ...added] }));

  // A message that did not go out is not lost: it comes back to its agent's
  // composer unless the user has started a new one there meanwhile. The
  // attachment it failed on comes back marked with the reason.
  const restoreUnsent = (agentId: string, text: string, unsent: readonly Attachment[], error: unknown): void => {
    if (drafts.text(agentId) !== "") return;
    setDraft(agentId, text);
    const failedId = (error as { attachmentId?: unknown } | null)?.attachmentId;
    const marked = unsent.map((a) => (a.id === failedId && error instanceof Error ? { ...a, failure: error.message } : a));
    setPending((all) => ({ ...all, [agentId]: [...marked, ...(all[agentId] ?? [])] }));
  };

  // A message that did not go out goes back to its composer whole: its text
  // after what is typed there, its files beside the ones waiting.
  const editUnsent = (messageId: string): void => {
    const message = props.onTakeBackUnsent?.(messageId);
    if (!message) return;
    const typed = drafts.text(message.agentId);
    setDraft(message.agentId, typed.trim() === "" ? message.text : `${typed}\n${message.text}`);
    if (message.attachments.length > 0) addAttachments(message.agentId, message.attachments);
  };
  const onUnsent = (message: MessageView, action: UnsentAction): void => {
    if (action === "resend") props.onResendUnsent?.(message.id);
    else editUnsent(message.id);
  };

  const send = (): void => {
    const draft = drafts.text(activeAgentId);
    const text = draft.trim();
    if (text === "" && attachments.length === 0) return;
    const agentId = activeAgentId;
    const sent = [...attachments];
    const result = props.onSendMessage({
      agentId,
      sessionId,
      text,
      attachments: sent,
      replyTo: replyTarget,
    });
    setDraft(agentId, "");
    setPending((all) => ({ ...all, [agentId]: [] }));
    setReplyTarget(null);
    result?.catch((error: unknown) => restoreUnsent(agentId, draft, sent, error));
  };

  const dropFiles = (zone: FileDropZone, agentUnderPointer: string | null, files: DroppedFile[]): void => {
    const drop = resolveFileDrop(zone, agentUnderPointer, activeAgentId, files);
    addAttachments(drop.targetAgentId, drop.attachments);
    if (drop.shouldSwitchAgent) onSelectAgent(drop.targetAgentId);
  };

  const closeFind = (): void => {
    setFindOpen(false);
    setFindQuery("");
  };

  const paletteActions = useMemo(
    () => [...builtInPaletteActions({ sidebarOpen, inspectorOpen, liveVoiceActive }), ...extraPaletteActions],
    [sidebarOpen, inspectorOpen, liveVoiceActive, extraPaletteActions],
  );
  // Built only while the palette is shown: a closed palette is not drawn again by every new message.
  const paletteItems = useMemo(
    () => (paletteOpen ? buildPaletteItems(agents, sessions, models, slashCommands, paletteActions) : NO_PALETTE_ITEMS),
    [paletteOpen, agents, sessions, models, slashCommands, paletteActions],
  );

  const runPaletteAction = (actionId: string): void => {
    switch (actionId) {
      case "new-session":
        return props.onNewSession();
      case "toggle-sidebar":
        return setSidebarOpen((open) => !open);
      case "toggle-inspector":
        return setInspectorOpen(!inspectorOpen);
      case "open-search":
        return setFindOpen(true);
      case "toggle-voice":
        return props.onToggleLiveVoice();
      case "open-pairing":
        return props.onOpenPairing();
      case "open-channels":
        return props.onOpenChannels();
      case "open-settings":
        return props.onOpenSettings();
      default:
        props.onExecutePaletteAction?.(actionId);
    }
  };

  const choosePaletteItem = (item: PaletteItem): void => {
    const target = item.targetId;
    if (!target) return;
    switch (item.category) {
      case "agent":
        return onSelectAgent(target);
      case "session": {
        const owner = sessions.find((session) => session.id === target)?.agentId;
        if (owner !== undefined && owner !== activeAgentId) onSelectAgent(owner);
        return props.onSelectSession(target);
      }
      case "model":
        return props.onSelectModel ? props.onSelectModel(target) : props.onOpenModelPicker();
      case "command":
        if (target === "/new") return props.onNewSession();
        if (target === "/model") return props.onOpenModelPicker();
        return setDraft(activeAgentId, `${target} `);
      case "action":
        return runPaletteAction(target);
    }
  };

  const onShortcut = (action: ShortcutAction): void => {
    switch (action.type) {
      case "select_agent_index": {
        const agent = agents[action.index];
        if (agent) onSelectAgent(agent.id);
        return;
      }
      case "new_session":
        return props.onNewSession();
      case "toggle_sidebar":
        return setSidebarOpen((open) => !open);
      case "toggle_inspector":
        return setInspectorOpen(!inspectorOpen);
      case "toggle_command_palette":
        return setPaletteOpen((open) => !open);
      case "open_chat_search":
        return setFindOpen(true);
      case "approve_pending":
        if (pendingApproval) props.onApproveDecision(pendingApproval.id, "allowed_once");
        return;
      case "deny_pending":
        if (pendingApproval) props.onApproveDecision(pendingApproval.id, "denied");
        return;
      case "select_clarify_choice": {
        const choice = pendingClarify?.choices[action.index];
        if (pendingClarify && choice !== undefined) props.onClarifySelect(pendingClarify.id, choice);
        return;
      }
      case "escape":
        if (paletteOpen) setPaletteOpen(false);
        else if (contextMenu) setContextMenu(null);
        else if (findOpen) closeFind();
        else if (narrow && sidebarOpen) setSidebarOpen(false);
        else setReplyTarget(null);
        return;
    }
  };

  const root = useRef<HTMLDivElement>(null);
  useComposerHeight(root);
  useComposerFocusMemory(pageSession);
  installWorkspaceShortcuts({
    blocked: () => props.dialogOpen === true || modalOpenOutside(root.current),
    context: () => ({
      hasPendingApproval: pendingApproval !== null,
      hasPendingClarify: pendingClarify !== null,
      clarifyChoiceCount: pendingClarify?.choices.length ?? 0,
    }),
    onAction: onShortcut,
  });

  // Window-wide while the button is held, so the drag survives the pointer
  // leaving the thin splitter.
  const dragging = dragOrigin !== null;
  const dragRef = useRef(dragOrigin);
  dragRef.current = dragOrigin;
  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: PointerEvent): void => {
      const origin = dragRef.current;
      if (origin) setInspectorWidth(clampPanelWidth(origin.width + origin.pointerX - event.clientX, window.innerWidth));
    };
    const onUp = (): void => setDragOrigin(null);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [dragging]);

  // The kept width may be wider than a window made narrower since.
  const [viewportWidth, setViewportWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = (): void => setViewportWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const shownInspectorWidth = clampPanelWidth(inspectorWidth, viewportWidth);

  // The rail, header, find bar, composer and palette are drawn again only when
  // what they show changes, not whenever a message arrives.
  const on = useStableHandlers({
    selectAgent: (agentId: string) => onSelectAgent(agentId),
    dropOnAgent: (agentId: string, files: DroppedFile[]) => dropFiles("agent-rail", agentId, files),
    dropOnChat: (files: DroppedFile[]) => dropFiles("chat-area", null, files),
    openPairing: () => props.onOpenPairing(),
    openChannels: () => props.onOpenChannels(),
    openSettings: () => props.onOpenSettings(),
    openModelPicker: () => props.onOpenModelPicker(),
    toggleLiveVoice: () => props.onToggleLiveVoice(),
    toggleSidebar: () => setSidebarOpen((open) => !open),
    toggleInspector: () => setInspectorOpen(!inspectorOpen),
    openSearch: () => setFindOpen(true),
    stepHit: (direction: StepDirection) => setHitIndex((current) => Math.max(0, stepMatch(current, hits.length, direction))),
    closeFind,
    openPalette: () => setPaletteOpen(true),
    closePalette: () => setPaletteOpen(false),
    choosePaletteItem,
    addAttachments: (added: Attachment[]) => addAttachments(activeAgentId, added),
    removeAttachment: (id: string) =>
      setPending((all) => ({ ...all, [activeAgentId]: (all[activeAgentId] ?? []).filter((a) => a.id !== id) })),
    cancelReply: () => setReplyTarget(null),
    replyToLast: () => {
      const last = messages.at(-1);
      if (last) setReplyTarget(replyTargetOf(last, last.text, 120));
    },
    send,
    stopStreaming: () => props.onStopStreaming(),
    captureScreenshot: () => props.onCaptureScreenshot?.() ?? Promise.resolve(),
  });

  const inspectorContext: InspectorContext = {
    width: shownInspectorWidth,
    activeAgent,
    activeSession,
    selectedArtifact,
    onSelectArtifact: selectArtifact,
    onClose: () => setInspectorOpen(false),
  };

  return (
    <div class="zun-shell" ref={root}>
      <AgentRail
        agents={agents}
        activeAgentId={activeAgentId}
        iconStyle={iconStyle}
        onSelectAgent={on.selectAgent}
        onDropFilesOnAgent={on.dropOnAgent}
        onOpenPairing={on.openPairing}
        onOpenChannels={on.openChannels}
        onOpenSettings={on.openSettings}
      />
      {sidebarOpen && (
        <SessionSidebar
          agent={activeAgent}
          sessions={agentSessions}
          activeSessionId={sessionId}
          iconStyle={iconStyle}
          onSelectSession={(id) => {
            if (narrow) setSidebarOpen(false);
            props.onSelectSession(id);
          }}
          onNewSession={() => {
            if (narrow) setSidebarOpen(false);
            props.onNewSession();
          }}
          onTogglePinSession={props.onTogglePinSession}
        />
      )}
      <main class="zun-main">
        <ChatHeader
          agent={activeAgent}
          sessionTitle={activeSession?.title}
          iconStyle={iconStyle}
          sidebarOpen={sidebarOpen}
          inspectorOpen={inspectorOpen}
          liveVoiceActive={liveVoiceActive}
          onToggleSidebar={on.toggleSidebar}
          onOpenModelPicker={on.openModelPicker}
          onToggleLiveVoice={on.toggleLiveVoice}
          onOpenSearch={on.openSearch}
          onToggleInspector={on.toggleInspector}
          onOpenCommandPalette={on.openPalette}
        />
        {activeAgent && !activeAgent.online && activeAgent.offlineReason && (
          <OfflineNotice reason={activeAgent.offlineReason} onPairAgain={on.openPairing} />
        )}
        {props.historyFailure && <HistoryFailureNotice failure={props.historyFailure} />}
        {props.onDismissRefusedFrame && <RefusedFrameNotice onDismiss={props.onDismissRefusedFrame} />}
        {props.earlierMessages?.failure && <HistoryFailureNotice failure={props.earlierMessages.failure} />}
        <ChatSearchBar
          open={findOpen}
          query={findQuery}
          currentIndex={hitIndex}
          totalMatches={hits.length}
          olderNotLoaded={props.earlierMessages?.more === true}
          onQueryChange={setFindQuery}
          onStep={on.stepHit}
          onClose={on.closeFind}
        />
        <ChatStream
          key={activeAgentId}
          place={streamPlaces.current.get(activeAgentId) ?? null}
          onLeave={(place) => streamPlaces.current.set(activeAgentId, place)}
          messages={messages}
          agentName={activeAgent?.name ?? ""}
          searchQuery={findOpen ? findQuery : ""}
          activeSearchMessageId={currentHitMessageId}
          contextMenu={contextMenu}
          onSetContextMenu={setContextMenu}
          onReplyMessage={(message, quote) => setReplyTarget(replyTargetOf(message, quote || message.text, 140))}
          onTogglePinMessage={props.onTogglePinMessage}
          onInspectArtifact={selectArtifact}
          onApproveDecision={props.onApproveDecision}
          onClarifySelect={props.onClarifySelect}
          onUnsent={props.onResendUnsent || props.onTakeBackUnsent ? onUnsent : undefined}
          onDropFilesOnChat={on.dropOnChat}
          earlier={props.earlierMessages}
          historyMissing={props.historyFailure != null}
        />
        <DraftComposer
          drafts={drafts}
          agentId={activeAgentId}
          attachments={attachments}
          onAddAttachments={on.addAttachments}
          onRemoveAttachment={on.removeAttachment}
          replyTo={replyTarget}
          onCancelReply={on.cancelReply}
          onReplyToLastMessage={on.replyToLast}
          onSend={on.send}
          onStopStreaming={on.stopStreaming}
          isStreaming={props.isStreaming}
          enterToSend={props.enterToSend}
          iconStyle={iconStyle}
          liveVoiceActive={liveVoiceActive}
          onToggleLiveVoice={on.toggleLiveVoice}
          onCaptureScreenshot={props.onCaptureScreenshot ? on.captureScreenshot : undefined}
          onDropFiles={on.dropOnChat}
        />
        <NewMessageAnnouncer conversation={`${activeAgentId}\n${sessionId}`} agentName={activeAgent?.name ?? ""} messages={messages} />
      </main>
      {inspectorOpen && (
        // The splitter is the inspector's own edge, so a reader finds it with the inspector.
        <aside class="zun-inspector-slot" aria-label="Инспектор" style={{ width: `${shownInspectorWidth}px` }}>
          <div
            class={dragging ? "zun-splitter is-dragging" : "zun-splitter"}
            role="separator"
            aria-orientation="vertical"
            aria-label="Изменить ширину Инспектора"
            onPointerDown={(event) => {
              event.preventDefault();
              setDragOrigin({ pointerX: event.clientX, width: shownInspectorWidth });
            }}
          />
          <div style={INSPECTOR_BODY}>
            {props.renderInspector ? props.renderInspector(inspectorContext) : <InspectorPlaceholder context={inspectorContext} />}
          </div>
        </aside>
      )}
      {/* After the chat, so it lies over the conversation; the sidebar's own level keeps it above. */}
      {narrow && sidebarOpen && (
        <button type="button" class="zun-sidebar-scrim" aria-label="Скрыть панель сессий" tabIndex={-1} onClick={() => setSidebarOpen(false)} />
      )}
      <CommandPalette open={paletteOpen} items={paletteItems} onSelect={on.choosePaletteItem} onClose={on.closePalette} />
    </div>
  );
}

type DraftComposerProps = Omit<ComposerProps, "value" | "onChange"> & { drafts: DraftStore; agentId: string };

// The composer with its agent's draft: what is typed draws this and nothing around it.
function DraftComposer({ drafts, agentId, ...composer }: DraftComposerProps): JSX.Element {
  const value = useDraft(drafts, agentId);
  const onChange = useCallback((text: string) => drafts.set(agentId, text), [drafts, agentId]);
  return <Composer {...composer} value={value} onChange={onChange} />;
}

// Beside the splitter, the rest of the slot's width.
const INSPECTOR_BODY = { flex: "1 1 auto", minWidth: 0, height: "100%" };

function InspectorPlaceholder({ context }: { context: InspectorContext }): JSX.Element {
  const artifact = context.selectedArtifact;
  return (
    <div>
      <h3>Инспектор</h3>
      <button type="button" class="zun-mini-btn" onClick={context.onClose}>
        Закрыть
      </button>
      {artifact ? (
        <div>
          <div>{artifact.title}</div>
          {artifact.kind === "image" && artifact.content ? (
            <img src={artifact.content} alt={artifact.title} />
          ) : (
            <div class="zun-code-card">
              <pre class="zun-code-pre">{artifact.content}</pre>
            </div>
          )}
        </div>
      ) : (
        <p>Выберите фрагмент кода, таблицу или файл в сообщении, чтобы открыть его здесь.</p>
      )}
    </div>
  );
}
