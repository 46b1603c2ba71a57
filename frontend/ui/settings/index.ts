export { SettingsDrawer, type SettingsDrawerProps, type SettingsTab } from "./SettingsDrawer";
export { checkDeviceRevocation, formatLastSeen, platformLabel, sortDevices, type DeviceRevocationCheck } from "./devices";
export { PlatformIcon } from "./DevicesTab";
export { hotkeyFromEvent } from "./hotkey";
export { checkForUpdates, type UpdateCheckResult } from "./updateCheck";
export type { SettingsChange } from "./settingsChange";
