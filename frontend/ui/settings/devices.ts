// The devices paired with the active agent: ordering, filtering, the revoke
// check and how a device's last visit and platform read.
import { formatRelativeTime } from "../components/relativeTime";
import type { DeviceEntry } from "../snapshot";

export function sortDevices(devices: readonly DeviceEntry[], query: string): DeviceEntry[] {
  const needle = query.trim().toLowerCase();
  const matching =
    needle === ""
      ? [...devices]
      : devices.filter((device) =>
          [device.name, device.platform, device.deviceId].some((text) => String(text ?? "").toLowerCase().includes(needle)),
        );
  return matching.sort((a, b) => {
    if (a.isCurrent !== b.isCurrent) return a.isCurrent ? -1 : 1;
    return b.lastSeenAt - a.lastSeenAt;
  });
}

export type DeviceRevocationCheck =
  | { allowed: false; reason: string; needsConfirmation?: undefined; targetDevice?: undefined }
  | { allowed: false; needsConfirmation: true; reason: string; targetDevice: DeviceEntry }
  | { allowed: true; remainingDevices: DeviceEntry[]; targetDevice: DeviceEntry };

export const DEVICE_NOT_FOUND = "Устройство не найдено";
export const REVOKE_NEEDS_CONFIRMATION = "Требуется явное подтверждение отзыва доступа";

export function checkDeviceRevocation(
  devices: readonly DeviceEntry[],
  deviceId: string,
  confirmed: boolean,
): DeviceRevocationCheck {
  const targetDevice = devices.find((device) => device.deviceId === deviceId);
  if (!targetDevice) return { allowed: false, reason: DEVICE_NOT_FOUND };
  if (!confirmed) return { allowed: false, needsConfirmation: true, reason: REVOKE_NEEDS_CONFIRMATION, targetDevice };
  return { allowed: true, remainingDevices: devices.filter((device) => device !== targetDevice), targetDevice };
}

export function formatLastSeen(timestamp: number, now: number): string {
  return formatRelativeTime(timestamp, now);
}

const PLATFORM_LABELS: Readonly<Record<string, string>> = {
  ios: "iOS",
  android: "Android",
  macos: "macOS",
  windows: "Windows",
  linux: "Linux",
};

export function platformLabel(platform: string): string {
  return Object.hasOwn(PLATFORM_LABELS, platform) ? PLATFORM_LABELS[platform]! : "Устройство";
}

export type PlatformShape = "phone" | "laptop" | "monitor";

export function platformShape(platform: string): PlatformShape {
  if (platform === "ios" || platform === "android") return "phone";
  if (platform === "macos") return "laptop";
  return "monitor";
}
