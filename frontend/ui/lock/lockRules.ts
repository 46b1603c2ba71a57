// When the main window locks. The locked state itself is never stored: a
// restart is locked again exactly when the lock is enabled.
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";
import { PIN_HASH_PATTERN } from "./pinHash";

/** What the main window answers the quick launcher while locked. */
export const APP_LOCKED_ERROR = "Приложение заблокировано";

type LockSettings = Pick<DesktopSettings, "appLockEnabled" | "appLockPinHash">;

/**
 * Without a PIN that can ever verify, a lock could never be lifted: a record
 * edited by hand or written by another version may say enabled without one,
 * and such a record never locks the window (it is left as it is).
 */
export function hasUsablePin(settings: Pick<DesktopSettings, "appLockPinHash">): boolean {
  const hash = settings.appLockPinHash;
  return typeof hash === "string" && PIN_HASH_PATTERN.test(hash.trim());
}

/** The lock is on and a PIN can open it. */
export function lockUsable(settings: LockSettings): boolean {
  return settings.appLockEnabled === true && hasUsablePin(settings);
}

export function startsLocked(settings: LockSettings): boolean {
  return lockUsable(settings);
}

/** Switching the lock on (also by saving a first PIN) locks at once. */
export function locksOnSettingsChange(previous: Pick<LockSettings, "appLockEnabled">, next: Pick<LockSettings, "appLockEnabled">): boolean {
  return previous.appLockEnabled !== true && next.appLockEnabled === true;
}

const MINUTE_MS = 60_000;
// Longer delays overflow the platform's timer and would fire at once.
const LONGEST_TIMER_MS = 2_147_483_647;

/**
 * Inactivity before the lock: whole configured minutes, at least one. The
 * settings record is not type-checked when read, so a value that is not a
 * finite number falls back to the default rather than locking at once.
 */
export function idleLockDelayMs(timeoutMin: unknown): number {
  const minutes =
    typeof timeoutMin === "number" && Number.isFinite(timeoutMin) ? timeoutMin : DEFAULT_DESKTOP_SETTINGS.appLockTimeoutMin;
  return Math.min(LONGEST_TIMER_MS, Math.max(1, minutes) * MINUTE_MS);
}
