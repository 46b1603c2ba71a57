// When the main window locks. The locked state itself is never stored: a
// restart is locked again exactly when the lock is enabled.
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";

/** What the main window answers the quick launcher while locked. */
export const APP_LOCKED_ERROR = "Приложение заблокировано";

type LockSettings = Pick<DesktopSettings, "appLockEnabled">;

export function startsLocked(settings: LockSettings): boolean {
  return settings.appLockEnabled === true;
}

/** Switching the lock on (also by saving a first PIN) locks at once. */
export function locksOnSettingsChange(previous: LockSettings, next: LockSettings): boolean {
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
