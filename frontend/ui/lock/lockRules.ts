// When the main window locks. The locked state itself is never stored: a
// restart is locked again exactly when the lock is enabled.
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";
import { PIN_HASH_PATTERN } from "./pinHash";

/** What the main window answers the quick launcher while locked. */
export const APP_LOCKED_ERROR = "Приложение заблокировано";

type LockSettings = Pick<DesktopSettings, "appLockEnabled" | "appLockPinHash">;

/**
 * The lock is on and a PIN can open it. A record edited by hand or written by
 * another version may say enabled without a usable hash: locking then would
 * shut the user out for good, so such a record never locks (and is left as it is).
 */
export function lockUsable(settings: LockSettings): boolean {
  const hash = settings.appLockPinHash;
  return settings.appLockEnabled === true && typeof hash === "string" && PIN_HASH_PATTERN.test(hash.trim());
}

export function startsLocked(settings: LockSettings): boolean {
  return lockUsable(settings);
}

/** Switching the lock on (also by saving a first PIN) locks at once. */
export function locksOnSettingsChange(previous: LockSettings, next: LockSettings): boolean {
  return previous.appLockEnabled !== true && lockUsable(next);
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
