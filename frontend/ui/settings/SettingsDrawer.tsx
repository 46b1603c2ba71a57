// The main window's settings: appearance, the active agent's devices, keys
// and voice input, and security (the PIN lock and the update check). Every
// control hands the root only the keys it changes; the root merges and saves.
import { useEffect, useState } from "preact/hooks";
import type { DesktopSettings } from "../desktopSettings";
import type { DeviceEntry } from "../snapshot";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { DrawerFrame, useEscapeKey } from "../components/DialogFrame";
import { LineIcon } from "../components/LineIcon";
import { ThemedIcon } from "../components/ThemedIcon";
import { AppearanceTab } from "./AppearanceTab";
import { DevicesTab, useDevicesTab } from "./DevicesTab";
import { type HotkeyField, InputTab } from "./InputTab";
import type { LauncherHotkeyView } from "./launcherHotkey";
import { SecurityTab, usePinForm, useUpdateCheck, type UpdateCheckState } from "./SecurityTab";
import type { SettingsChange } from "./settingsChange";

export type SettingsTab = "appearance" | "devices" | "input" | "security";

export interface SettingsDrawerProps {
  open: boolean;
  onClose(): void;
  settings: DesktopSettings;
  onUpdateSettings: SettingsChange;
  devices: readonly DeviceEntry[];
  /** The agent whose devices are listed: its id and the name it is shown by. */
  agent?: { id: string; name: string };
  onRefreshDevices(): void;
  onRevokeDevice(deviceId: string): void | Promise<void>;
  /** Forgets the agent on this computer. */
  onRemoveAgent?(): Promise<void>;
  onLockNow(): void;
  /** The window's update check, which outlives the drawer; without one the drawer keeps its own. */
  update?: UpdateCheckState;
  launcherHotkey?: LauncherHotkeyView | null;
}

export function SettingsDrawer(props: SettingsDrawerProps) {
  const { open, onClose, settings, onUpdateSettings } = props;
  const [tab, setTab] = useState<SettingsTab>("appearance");
  const [recording, setRecording] = useState<HotkeyField | null>(null);
  const devicesTab = useDevicesTab();
  const pin = usePinForm();
  const ownUpdate = useUpdateCheck();
  const update = props.update ?? ownUpdate;

  // The drawer keeps its state while closed, but not a typed PIN.
  useEffect(() => {
    if (!open) pin.forget();
  }, [open]);

  useEscapeKey(open, () => {
    if (recording !== null) setRecording(null);
    else onClose();
  });

  if (!open) return null;

  const tabs: readonly { id: SettingsTab; label: string }[] = [
    { id: "appearance", label: "Оформление" },
    { id: "devices", label: `Устройства (${props.devices.length})` },
    { id: "input", label: "Клавиатура и ввод" },
    { id: "security", label: "Безопасность" },
  ];

  return (
    <DrawerFrame
      label="Настройки Zun Desktop"
      icon={
        <ThemedIcon iconStyle={settings.iconStyle} name="settings" size={20} fallback={<LineIcon name="settings" size={20} />} />
      }
      title="Настройки"
      subtitle="Оформление, устройства, клавиатура, AppLock и обновления"
      closeLabel="Закрыть настройки"
      onClose={onClose}
    >
      <ChoiceButtons
        role="tab"
        label="Разделы настроек"
        options={tabs}
        selected={tab}
        onSelect={(id) => setTab(id)}
      />
      <div role="tabpanel">
        {tab === "appearance" ? (
          <AppearanceTab settings={settings} onUpdateSettings={onUpdateSettings} />
        ) : tab === "devices" ? (
          <DevicesTab
            state={devicesTab}
            devices={props.devices}
            agent={props.agent}
            onRefreshDevices={props.onRefreshDevices}
            onRevokeDevice={props.onRevokeDevice}
            onRemoveAgent={props.onRemoveAgent}
          />
        ) : tab === "input" ? (
          <InputTab
            settings={settings}
            onUpdateSettings={onUpdateSettings}
            recording={recording}
            onRecordingChange={setRecording}
            launcherHotkey={props.launcherHotkey}
          />
        ) : (
          <SecurityTab settings={settings} onUpdateSettings={onUpdateSettings} onLockNow={props.onLockNow} pin={pin} update={update} />
        )}
      </div>
    </DrawerFrame>
  );
}
