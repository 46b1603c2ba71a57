// The user's desktop preferences: one JSON record in the page's local storage,
// under its own key (not the host-service prefix), read once by the main
// window's root and written back whole on every change. Also the main
// window's test of a deep link before it opens the pairing dialog.
import { parseDesktopPairingInput, type PairingTarget } from "../core";

export type LiveVoiceMode = "hands-free" | "push-to-talk";

export interface DesktopSettings {
  theme: string;
  font: string;
  iconStyle: string;
  enterToSend: boolean;
  quickLauncherHotkey: string;
  pttHotkey: string;
  liveVoiceMode: LiveVoiceMode;
  appLockEnabled: boolean;
  appLockTimeoutMin: number;
  autoUpdateEnabled: boolean;
  notificationsEnabled: boolean;
  appLockPinHash?: string;
  /** The sound devices chosen in the audio check (the engine's ids); absent or null: the system's. */
  audioInputId?: string | null;
  audioOutputId?: string | null;
  // Members written by other versions are kept and written back.
  [unknown: string]: unknown;
}

export const DESKTOP_SETTINGS_KEY = "desktop.settings";

export const DEFAULT_DESKTOP_SETTINGS: Readonly<DesktopSettings> = Object.freeze({
  theme: "warm-dark",
  font: "inter",
  iconStyle: "icons3d",
  enterToSend: true,
  quickLauncherHotkey: "CommandOrControl+Space",
  pttHotkey: "Space",
  liveVoiceMode: "hands-free",
  appLockEnabled: false,
  appLockTimeoutMin: 5,
  autoUpdateEnabled: true,
  notificationsEnabled: true,
});

export type SettingsStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): SettingsStorage {
  return globalThis.localStorage;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function loadDesktopSettings(storage: SettingsStorage = pageStorage()): DesktopSettings {
  try {
    const stored: unknown = JSON.parse(storage.getItem(DESKTOP_SETTINGS_KEY) ?? "{}");
    // null, an array or a number would otherwise spread into nothing or into
    // index keys; any of them reads as "nothing stored".
    return { ...DEFAULT_DESKTOP_SETTINGS, ...(isRecord(stored) ? stored : {}) };
  } catch {
    return { ...DEFAULT_DESKTOP_SETTINGS };
  }
}

// A storage failure (a full quota) reaches the caller, which then does not
// apply the change.
export function saveDesktopSettings(settings: DesktopSettings, storage: SettingsStorage = pageStorage()): void {
  storage.setItem(DESKTOP_SETTINGS_KEY, JSON.stringify(settings));
}

const PAIRING_LINK_STARTS = ["zun://connect?", "zun://pair?"];

export type PairingDeepLinkCheck = { ok: true; target: PairingTarget } | { ok: false };

export function checkPairingDeepLink(text: string): PairingDeepLinkCheck {
  if (typeof text !== "string" || !PAIRING_LINK_STARTS.some((start) => text.startsWith(start))) return { ok: false };
  try {
    return { ok: true, target: parseDesktopPairingInput(text) };
  } catch {
    return { ok: false };
  }
}
