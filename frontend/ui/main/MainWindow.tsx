// The main window's root: where the screens meet the controller's state. It
// keeps the settings, the open dialog, the banner and the lock, binds the
// workspace to the active agent, and serves the tray and the quick launcher.
import type { JSX } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { liveVoiceCallFor } from "../call/liveCall";
import { agentArchive, ArchivedFilesContext } from "../chat/archivedFiles";
import { QUIT_PALETTE_ACTION, type PaletteAction } from "../chat/commandPalette";
import { shownAgentOf } from "../chat/shownAgent";
import { WorkspaceShell, type InspectorContext } from "../chat/WorkspaceShell";
import { errorText } from "../errorText";
import { noPageSession } from "../pageSession";
import { holdFile, isDesktopShell, letGoOfFile, quitApplication } from "../hostBridge";
import { useStableHandlers } from "../components/useStableHandlers";
import { nothingHasTheKeyboard } from "../components/keyboardPlace";
import { placeKeyboard, useKeyboardKeeper } from "../components/keyboardKeeper";
import { useTooltipsBehindModals } from "../components/tooltipsBehindModals";
import type { PairingTarget } from "../../core";
import { setDiskFileKeeper } from "../../core/heldDiskFiles";
import { featuresOf } from "../../core/poolReducer";
import { useRestoredAudioDevices } from "../call/keptAudioDevices";
import { useDocumentAppearance } from "../chat/documentAppearance";
import { AppLockScreen } from "../lock/AppLockScreen";
import { useIdleLock } from "../lock/idleLockTimer";
import { lockUsable } from "../lock/lockRules";
import type { BackgroundTask, MessageView } from "../snapshot";
import { agentConnection } from "./agentConnection";
import { attempt } from "./attempt";
import { LiveCallScreen } from "./LiveCallScreen";
import { useLockState, type LockControl } from "./lockState";
import { MainBanner } from "./MainBanner";
import { useBanner } from "./useBanner";
import { MainDrawers } from "./MainDrawers";
import { type InspectorPlace, MainInspector } from "./MainInspector";
import { MainPairingDialog } from "./MainPairingDialog";
import type { MainWindowServices } from "./mainServices";
import { useOverlay } from "./overlay";
import { sessionFileSaver } from "./saveSessionFile";
import { useStartupUpdateCheck, useUpdateCheck } from "../settings/SecurityTab";
import { useSessionFiles } from "./sessionFiles";
import { useOlderPageLoading } from "./useOlderPageLoading";
import { historyFailureSentence, olderHistoryFailureSentence } from "../failureSentences";
import { LatencyContext, type LatencySource } from "../chat/latency";
import { olderRequestFailure } from "../../core/olderHistory";
import { useSessionActivity, useSessionPreviews } from "./useSessionPreviews";
import { sessionViews } from "./sessionViews";
import { useControllerSnapshot } from "./useControllerSnapshot";
import { useDeepLinkIntake } from "./useDeepLinkIntake";
import { useDesktopSettings } from "./useDesktopSettings";
import { useLauncherHotkey } from "./useLauncherHotkey";
import { useLauncherService } from "./useLauncherService";
import { useLiveCall } from "./useLiveCall";
import { usePageRestartNotice } from "./usePageRestartNotice";
import { useTrayStatus } from "./useTrayStatus";
import { windowServices } from "./windowServices";
import { workspaceActions } from "./workspaceActions";

const NO_MESSAGES: readonly MessageView[] = [];
const NO_TASKS: readonly BackgroundTask[] = [];
const SHELL_PALETTE_ACTIONS: readonly PaletteAction[] = [QUIT_PALETTE_ACTION];
const NO_PALETTE_ACTIONS: readonly PaletteAction[] = [];

function runShellPaletteAction(actionId: string): void {
  if (actionId === QUIT_PALETTE_ACTION.id) void quitApplication();
}

// After a pairing closed the dialog the person goes on typing to the new
// agent: the composer takes the keys only once the window shows that agent,
// so no key typed meanwhile lands in the draft of the one shown before.
function useComposerFocusAfterPairing(activeAgentId: string): { paired(agentId: string): void; dialogClosed(): void } {
  const pairedId = useRef<string | null>(null);
  const [wanted, setWanted] = useState<string | null>(null);
  useEffect(() => {
    if (wanted === null || wanted !== activeAgentId) return;
    setWanted(null);
    // A control the person took the keyboard to meanwhile keeps it.
    setTimeout(() => {
      if (nothingHasTheKeyboard()) placeKeyboard();
    }, 0);
  }, [wanted, activeAgentId]);
  return {
    paired: (agentId) => {
      pairedId.current = agentId;
    },
    dialogClosed: () => setWanted(pairedId.current),
  };
}

export function MainWindow({ services = windowServices }: { services?: MainWindowServices }): JSX.Element {
  // The main window's page holds the files it sends and saves; the core spares them until let go.
  useEffect(() => {
    if (isDesktopShell()) setDiskFileKeeper({ hold: holdFile, letGo: letGoOfFile });
  }, []);
  const { controller } = services;
  const pool = controller.pool;

  useKeyboardKeeper();
  useTooltipsBehindModals();
  const [banner, bannerControl] = useBanner();
  const report = useCallback((error: unknown) => bannerControl.passing(errorText(error)), [bannerControl]);
  // Nothing works until the person restarts or mends the setup: the line stays.
  const reportBootFailure = useCallback((error: unknown) => bannerControl.stays(errorText(error)), [bannerControl]);
  // Before the boot, so the messages a dead page left unsent are shown with the conversation.
  useMemo(() => services.pageSession && controller.keepUnsentIn(services.pageSession), [controller, services.pageSession]);
  const snapshot = useControllerSnapshot(controller, reportBootFailure);
  const [overlayState, overlay] = useOverlay(services.pageSession);
  const lockRef = useRef<LockControl | null>(null);
  const [settings, settingsControl] = useDesktopSettings(services.settingsStorage, {
    report,
    // Saving the first PIN locks at once, as the lock switch does: the lock
    // itself is what the person asked for, not news to tell them on it.
    lockEnabled: () => lockRef.current?.lock(),
  });
  // On the window, not in the workspace: the lock screen that stands in for
  // the workspace wears the chosen theme and font too.
  useDocumentAppearance(settings.theme, settings.font);
  useRestoredAudioDevices(settings);
  const [inspectorOpen, setInspectorOpen] = useState(false);
  const inspectorPlace = useRef<InspectorPlace | null>(null);
  const update = useUpdateCheck();
  useStartupUpdateCheck(settings.autoUpdateEnabled, update);
  const launcherHotkey = useLauncherHotkey(settings.quickLauncherHotkey, (key) =>
    settingsControl.change({ quickLauncherHotkey: key }),
  );

  const agentId = shownAgentOf(snapshot.agents, snapshot.activeAgentId)?.id ?? snapshot.activeAgentId;
  const composerAfterPairing = useComposerFocusAfterPairing(agentId);
  const slot = pool.getSlot(agentId);
  const connection = agentConnection(pool, agentId);
  const archivedFiles = useMemo(() => agentArchive(agentId, () => agentConnection(pool, agentId)), [agentId, pool]);
  const latencySource = useMemo<LatencySource>(() => (id, listener) => pool.getSocket(id)?.subscribeRtt(listener) ?? (() => undefined), [pool]);
  const online = snapshot.agents.find((agent) => agent.id === agentId)?.online === true;
  const messages = snapshot.messagesByAgent[agentId] ?? NO_MESSAGES;
  const features = featuresOf(slot?.state.welcome);
  const sessionKey = slot?.state.activeSessionKey ?? "";
  const loadedSessionKey = slot !== undefined && slot.state.pageEpoch === slot.state.sessionEpoch ? sessionKey : "";
  const sessionPreviews = useSessionPreviews(agentId, messages, loadedSessionKey);
  const sessionActivity = useSessionActivity(agentId, messages);
  const earlierMore = slot?.state.hasOlderHistory === true;
  const earlierLoading = useOlderPageLoading(slot?.state, pool.now);
  const earlierFailureReason = slot === undefined ? null : olderRequestFailure(slot.state);
  const earlierMessages = useMemo(
    () => ({
      more: earlierMore,
      loading: earlierLoading,
      onReachTop: () => pool.requestOlderHistory(agentId),
      failure:
        earlierFailureReason === null
          ? null
          : { sentence: olderHistoryFailureSentence(earlierFailureReason), onRetry: () => void pool.requestOlderHistory(agentId) },
    }),
    [pool, agentId, earlierMore, earlierLoading, earlierFailureReason],
  );
  const historyFailureReason = slot?.state.historyFailure?.reason ?? null;
  const historyFailure = useMemo(
    () =>
      historyFailureReason === null
        ? null
        : { sentence: historyFailureSentence(historyFailureReason), onRetry: () => void pool.retryHistory(agentId) },
    [pool, agentId, historyFailureReason],
  );
  const frameRefused = slot?.state.frameRefused === true;
  const dismissRefusedFrame = useMemo(() => (frameRefused ? () => pool.dismissRefusedFrame(agentId) : undefined), [pool, agentId, frameRefused]);

  const call = useLiveCall({
    agentId,
    online,
    features,
    settings,
    agents: snapshot.agents,
    isLocked: () => lockRef.current?.isLocked() ?? false,
    acquireSlot: (id) => pool.acquireLiveVoice(id),
    startCall: (id, onChange, gate) => liveVoiceCallFor(controller, id, onChange, gate),
    updateSettings: settingsControl.change,
    showBanner: bannerControl.stays,
    showPassingBanner: bannerControl.passing,
    clearBanner: bannerControl.clearIf,
  });
  const [{ locked, notice: lockNotice }, lockControl] = useLockState(settings, settingsControl.read, () => {
    call.end();
    overlay.closeForLock();
  });
  lockRef.current = lockControl;
  useIdleLock({ enabled: lockUsable(settings), locked, timeoutMin: settings.appLockTimeoutMin, onIdle: () => lockControl.lock() });
  const liveVoiceActive = call.active;

  const sessionFiles = useSessionFiles({
    inspectorOpen,
    agentId,
    connection,
    online,
    features,
    sessionKey,
    conversationLength: messages.length,
    onError: report,
  });
  const connectionRef = useRef(connection);
  connectionRef.current = connection;
  const saveSessionFile = useMemo(() => sessionFileSaver(() => connectionRef.current, bannerControl.passing), [bannerControl]);

  useDeepLinkIntake(overlay.openLink);
  // A page that came back on the lock screen says so there, not behind it.
  const sayRestarted = useCallback(
    (text: string) => {
      if (!lockControl.say(text)) bannerControl.passing(text);
    },
    [lockControl, bannerControl],
  );
  usePageRestartNotice(sayRestarted);
  useTrayStatus(snapshot.agents, liveVoiceActive);
  useLauncherService(
    services.launcherChannel,
    {
      agents: () => snapshot.agents,
      isLocked: lockControl.isLocked,
      // Taken into the agent's outbox: from there its bubble in this window says how it went.
      send: (message) => controller.sendMessage(message),
      sessionOf: (id) => pool.getSlot(id)?.state.activeSessionKey ?? "",
      show: (id) => pool.setActive(id),
    },
    snapshot.agents,
    locked,
  );

  // What the person typed into an agent's drawer must never go to another agent.
  const closeAgentDrawers = (): void => {
    const shown = overlay.read().overlay;
    if (shown === "channels" || shown === "models") overlay.close();
  };
  const shownAgent = useRef(agentId);
  useEffect(() => {
    if (shownAgent.current === agentId) return;
    shownAgent.current = agentId;
    closeAgentDrawers();
  }, [agentId]);

  // The dialogs and drawers are drawn again only when what they show changes.
  const on = useStableHandlers({
    pairTarget: async (target: PairingTarget) => {
      // A draft being typed keeps its agent: the new one waits in the rail.
      const agent = await controller.pairTarget(target, () => ((services.pageSession ?? noPageSession).drafts()[shownAgent.current] ?? "") === "");
      if (pool.activeDeviceId === agent.id) composerAfterPairing.paired(agent.id);
      return agent;
    },
    pairingClosed: () => composerAfterPairing.dialogClosed(),
    findKnownAgent: (target: PairingTarget) => controller.knownAgentFor(target),
    reconnectAgent: (id: string) => {
      controller.reconnectAgent(id);
      composerAfterPairing.paired(id);
    },
    lockNow: () => lockControl.lock(),
  });

  const pairedAgents = useMemo(() => ({ find: on.findKnownAgent, reconnect: on.reconnectAgent }), [on]);

  if (locked) {
    return (
      <div class="zun-window" data-window="main">
        <AppLockScreen
          locked
          notice={lockNotice}
          pinHash={settings.appLockPinHash}
          onUnlock={() => {
            lockControl.unlock();
            overlay.reopenAfterUnlock();
          }}
          onPinRehashed={(hash) => settingsControl.change({ appLockPinHash: hash })}
        />
      </div>
    );
  }

  const actions = workspaceActions({ controller, agentId, online, report, open: overlay.open });
  const selectAgent = (id: string): void => {
    if (id !== agentId) closeAgentDrawers();
    pool.setActive(id);
  };
  const renderInspector = (context: InspectorContext): JSX.Element => (
    <MainInspector
      context={context}
      place={inspectorPlace}
      messages={messages}
      files={sessionFiles}
      tasks={snapshot.tasksByAgent.get(agentId) ?? NO_TASKS}
      onRefreshTasks={() => {
        if (online) attempt(report, () => controller.refreshTasks(agentId));
      }}
      onSaveArchiveFile={saveSessionFile}
    />
  );

  return (
    <div class="zun-window" data-window="main" data-conversation-length={messages.length}>
      {banner !== "" && <MainBanner text={banner} onClear={bannerControl.clear} />}
      <ArchivedFilesContext.Provider value={archivedFiles}>
        <LatencyContext.Provider value={latencySource}>
          <WorkspaceShell
            agents={snapshot.agents}
            activeAgentId={agentId}
            onSelectAgent={selectAgent}
            sessions={sessionViews(slot?.state.sessions ?? [], agentId, sessionPreviews, sessionActivity)}
            activeSessionId={slot?.state.activeSessionKey ?? ""}
            onSelectSession={actions.selectSession}
            onNewSession={actions.newSession}
            messages={messages}
            earlierMessages={earlierMessages}
            historyFailure={historyFailure}
            onDismissRefusedFrame={dismissRefusedFrame}
            isStreaming={slot?.state.typing === true}
            onSendMessage={actions.sendMessage}
            onStopStreaming={actions.stopStreaming}
            onApproveDecision={actions.respondApproval}
            onClarifySelect={actions.selectClarifyChoice}
            onResendUnsent={actions.resendUnsent}
            onTakeBackUnsent={actions.takeBackUnsent}
            theme={settings.theme}
            font={settings.font}
            iconStyle={settings.iconStyle}
            enterToSend={settings.enterToSend}
            liveVoiceActive={liveVoiceActive}
            onToggleLiveVoice={call.start}
            inspectorOpen={inspectorOpen}
            onInspectorOpenChange={setInspectorOpen}
            renderInspector={renderInspector}
            onOpenPairing={() => overlay.open("pair")}
            onOpenSettings={actions.openSettings}
            onOpenChannels={actions.openChannels}
            onOpenModelPicker={actions.openModelPicker}
            extraPaletteActions={isDesktopShell() ? SHELL_PALETTE_ACTIONS : NO_PALETTE_ACTIONS}
            onExecutePaletteAction={runShellPaletteAction}
            pageSession={services.pageSession}
          />
        </LatencyContext.Provider>
      </ArchivedFilesContext.Provider>
      <MainPairingDialog
        state={overlayState}
        control={overlay}
        pairTarget={on.pairTarget}
        report={report}
        onPaired={on.pairingClosed}
        pairedAgents={pairedAgents}
      />
      <MainDrawers
        overlay={overlayState.overlay}
        onClose={overlay.close}
        controller={controller}
        snapshot={snapshot}
        agentId={agentId}
        online={online}
        settings={settings}
        onUpdateSettings={settingsControl.change}
        onLockNow={on.lockNow}
        update={update}
        launcherHotkey={launcherHotkey}
      />
      <LiveCallScreen view={call.screen} active={call.active} />
    </div>
  );
}

