// The settings drawer, the model picker and the channels drawer, each shown
// while the overlay names it, for the active agent.
import type { JSX } from "preact";
import { ChannelsDrawer } from "../channels/ChannelsDrawer";
import { channelActions } from "../channels/channelActions";
import { useTelegramQrPolling } from "../channels/useTelegramQrPolling";
import type { DesktopController } from "../desktopController";
import type { DesktopSettings } from "../desktopSettings";
import { ModelPicker } from "../model/ModelPicker";
import { bindModelPicker } from "../model/modelPickerBinding";
import { SettingsDrawer } from "../settings/SettingsDrawer";
import type { UpdateCheckState } from "../settings/SecurityTab";
import type { LauncherHotkeyView } from "../settings/launcherHotkey";
import type { SettingsChange } from "../settings/settingsChange";
import type { AgentChannels, DesktopSnapshot, DeviceEntry } from "../snapshot";
import { agentConnection } from "./agentConnection";
import { deviceActions } from "./deviceActions";
import type { MainOverlay } from "./overlay";
import { memo } from "../components/memo";
import { sameRecord } from "../sameRecord";

export interface MainDrawersProps {
  overlay: MainOverlay;
  onClose(): void;
  controller: DesktopController;
  snapshot: DesktopSnapshot;
  agentId: string;
  online: boolean;
  settings: DesktopSettings;
  onUpdateSettings: SettingsChange;
  onLockNow(): void;
  update: UpdateCheckState;
  launcherHotkey: LauncherHotkeyView | null;
}

const NO_DEVICES: readonly DeviceEntry[] = [];
const NO_CHANNELS: AgentChannels = { approvalMode: "chat", accounts: [] };

function agentNamed(snapshot: DesktopSnapshot, agentId: string): { id: string; name: string } | undefined {
  const agent = snapshot.agents.find((candidate) => candidate.id === agentId);
  return agent && { id: agent.id, name: agent.deviceLabel === undefined ? agent.name : `${agent.name} · ${agent.deviceLabel}` };
}

const DRAWERS: ReadonlySet<MainOverlay> = new Set(["settings", "models", "channels"]);

// While every drawer is closed nothing they draw reads the snapshot (the model
// picker even reads the controller itself): a new snapshot alone, as every
// message brings, does not draw them again; opening one does.
function sameDrawers(before: MainDrawersProps, after: MainDrawersProps): boolean {
  const { snapshot: snapshotBefore, ...restBefore } = before;
  const { snapshot: snapshotAfter, ...restAfter } = after;
  return sameRecord(restBefore, restAfter) && (snapshotBefore === snapshotAfter || !DRAWERS.has(after.overlay));
}

export const MainDrawers = memo(function MainDrawers(props: MainDrawersProps): JSX.Element {
  const { overlay, onClose, controller, snapshot, agentId, online } = props;
  const channels = snapshot.channelsByAgent.get(agentId) ?? NO_CHANNELS;
  const channelRequests = channelActions(() => agentConnection(controller.pool, agentId));
  useTelegramQrPolling(overlay === "channels", online, channels.accounts, channelRequests.pollTelegramLogin);
  return (
    <>
      <SettingsDrawer
        open={overlay === "settings"}
        onClose={onClose}
        settings={props.settings}
        onUpdateSettings={props.onUpdateSettings}
        devices={snapshot.devicesByAgent.get(agentId) ?? NO_DEVICES}
        agent={agentNamed(snapshot, agentId)}
        {...deviceActions(controller, agentId, online)}
        onLockNow={props.onLockNow}
        update={props.update}
        launcherHotkey={props.launcherHotkey}
      />
      <ModelPicker open={overlay === "models"} onClose={onClose} {...bindModelPicker(controller, agentId)} />
      <ChannelsDrawer
        open={overlay === "channels"}
        onClose={onClose}
        accounts={channels.accounts}
        approvalMode={channels.approvalMode}
        {...channelRequests}
      />
    </>
  );
}, sameDrawers);
