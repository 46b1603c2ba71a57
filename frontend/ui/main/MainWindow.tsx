// The main window's root: where the screens meet the controller's state. It
// keeps the settings, the open dialog, the banner and the lock, binds the
// workspace to the active agent, and serves the tray and the quick launcher.
import type { JSX } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Artifact, SessionFile } from "../inspector/artifacts";
import { extractArtifacts } from "../inspector/artifacts";
import { ArtifactInspector } from "../inspector/ArtifactInspector";
import { WorkspaceShell, type InspectorContext } from "../chat/WorkspaceShell";
import { errorText } from "../errorText";
import { AppLockScreen } from "../lock/AppLockScreen";
import type { BackgroundTask, MessageView } from "../snapshot";
import { attempt } from "./attempt";
import { useLockState, type LockControl } from "./lockState";
import { MainBanner } from "./MainBanner";
import { MainDrawers } from "./MainDrawers";
import { MainPairingDialog } from "./MainPairingDialog";
import type { MainWindowServices } from "./mainServices";
import { useOverlay } from "./overlay";
import { sessionViews } from "./sessionViews";
import { useControllerSnapshot } from "./useControllerSnapshot";
import { useDeepLinkIntake } from "./useDeepLinkIntake";
import { useDesktopSettings } from "./useDesktopSettings";
import { useLauncherService } from "./useLauncherService";
import { useTrayStatus } from "./useTrayStatus";
import { windowServices } from "./windowServices";
import { workspaceActions } from "./workspaceActions";

const NO_MESSAGES: readonly MessageView[] = [];
const NO_TASKS: readonly BackgroundTask[] = [];
const NO_FILES: readonly SessionFile[] = [];
const NO_ARTIFACTS: readonly Artifact[] = [];

// After a pairing closed the dialog the person goes on typing to the agent.
function focusComposerSoon(): void {
  setTimeout(() => document.querySelector<HTMLTextAreaElement>("textarea.zun-composer-textarea")?.focus(), 0);
}

export function MainWindow({ services = windowServices }: { services?: MainWindowServices }): JSX.Element {
  const { controller } = services;
  const pool = controller.pool;

  const [banner, setBanner] = useState("");
  const report = useCallback((error: unknown) => setBanner(errorText(error)), []);
  const snapshot = useControllerSnapshot(controller, report);
  const [overlayState, overlay] = useOverlay();
  const lockRef = useRef<LockControl | null>(null);
  const [settings, settingsControl] = useDesktopSettings(services.settingsStorage, {
    report,
    lockEnabled: () => lockRef.current?.lock(),
  });
  // The live call ends here as well once the window has one.
  const [locked, lockControl] = useLockState(settings, settingsControl.read, overlay.closeForLock);
  lockRef.current = lockControl;
  const [inspectorOpen, setInspectorOpen] = useState(false);

  const agentId = snapshot.activeAgentId;
  const slot = pool.getSlot(agentId);
  const online = snapshot.agents.find((agent) => agent.id === agentId)?.online === true;
  const messages = snapshot.messagesByAgent[agentId] ?? NO_MESSAGES;
  // Read through only while the inspector shows them: a long conversation
  // changes with every message that arrives.
  const artifacts = useMemo(() => (inspectorOpen ? extractArtifacts(messages) : NO_ARTIFACTS), [inspectorOpen, messages]);
  const liveVoiceActive = false;

  useDeepLinkIntake(overlay.openLink);
  useTrayStatus(snapshot.agents, liveVoiceActive);
  useLauncherService(
    services.launcherChannel,
    {
      agents: () => snapshot.agents,
      isLocked: lockControl.isLocked,
      send: (message) => controller.sendMessage(message),
      sessionOf: (id) => pool.getSlot(id)?.state.activeSessionKey ?? "",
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

  if (locked) {
    return (
      <div class="zun-window" data-window="main">
        <AppLockScreen locked pinHash={settings.appLockPinHash} onUnlock={lockControl.unlock} />
      </div>
    );
  }

  const actions = workspaceActions({ controller, agentId, online, report, open: overlay.open });
  const selectAgent = (id: string): void => {
    if (id !== agentId) closeAgentDrawers();
    pool.setActive(id);
  };
  const renderInspector = (context: InspectorContext): JSX.Element => (
    <ArtifactInspector
      artifacts={artifacts}
      selectedArtifact={context.selectedArtifact}
      onSelectArtifact={(artifact: Artifact) => context.onSelectArtifact(artifact)}
      files={NO_FILES}
      tasks={snapshot.tasksByAgent.get(agentId) ?? NO_TASKS}
      onRefreshTasks={() => {
        if (online) attempt(report, () => controller.refreshTasks(agentId));
      }}
      onClose={context.onClose}
    />
  );

  return (
    <div class="zun-window" data-window="main">
      {banner !== "" && <MainBanner text={banner} onClear={() => setBanner("")} />}
      <WorkspaceShell
        agents={snapshot.agents}
        activeAgentId={agentId}
        onSelectAgent={selectAgent}
        sessions={sessionViews(slot?.state.sessions ?? [], agentId)}
        activeSessionId={slot?.state.activeSessionKey ?? ""}
        onSelectSession={actions.selectSession}
        onNewSession={actions.newSession}
        messages={messages}
        isStreaming={slot?.state.typing === true}
        onSendMessage={actions.sendMessage}
        onStopStreaming={actions.stopStreaming}
        onApproveDecision={actions.respondApproval}
        onClarifySelect={actions.selectClarifyChoice}
        theme={settings.theme}
        font={settings.font}
        iconStyle={settings.iconStyle}
        enterToSend={settings.enterToSend}
        liveVoiceActive={liveVoiceActive}
        onToggleLiveVoice={() => undefined}
        inspectorOpen={inspectorOpen}
        onInspectorOpenChange={setInspectorOpen}
        renderInspector={renderInspector}
        onOpenPairing={() => overlay.open("pair")}
        onOpenSettings={actions.openSettings}
        onOpenChannels={actions.openChannels}
        onOpenModelPicker={actions.openModelPicker}
      />
      <MainPairingDialog
        state={overlayState}
        control={overlay}
        pairTarget={(target) => controller.pairTarget(target)}
        report={report}
        onPaired={focusComposerSoon}
      />
      <MainDrawers
        overlay={overlayState.overlay}
        onClose={overlay.close}
        controller={controller}
        snapshot={snapshot}
        agentId={agentId}
        settings={settings}
        onUpdateSettings={settingsControl.update}
        onLockNow={lockControl.lock}
        report={report}
      />
    </div>
  );
}
