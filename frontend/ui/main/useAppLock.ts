// The main window's lock state. Locking is synchronous: a launcher request, a
// deep link or a tray call that arrives before the next render already finds
// the window locked.
import { useCallback, useRef, useState } from "preact/hooks";
import type { DesktopSettings } from "../desktopSettings";
import { lockUsable, locksOnSettingsChange, startsLocked, useIdleLock } from "../lock";

export interface AppLockInputs {
  settings: DesktopSettings;
  /** Runs first on every lock: ends the call, closes the dialogs. */
  onLock(): void;
  /** Where activity restarts the idle timer; the window by default. */
  activityTarget?: EventTarget;
}

export interface AppLock {
  locked: boolean;
  isLocked(): boolean;
  lock(): void;
  unlock(): void;
  /** Locks when a settings change switched the lock on. */
  settingsChanged(previous: DesktopSettings, next: DesktopSettings): void;
}

export function useAppLock({ settings, onLock, activityTarget }: AppLockInputs): AppLock {
  const lockedRef = useRef<boolean | null>(null);
  lockedRef.current ??= startsLocked(settings);
  const [locked, setLocked] = useState(lockedRef.current);
  const latestOnLock = useRef(onLock);
  latestOnLock.current = onLock;

  const lock = useCallback(() => {
    latestOnLock.current();
    lockedRef.current = true;
    setLocked(true);
  }, []);
  const unlock = useCallback(() => {
    lockedRef.current = false;
    setLocked(false);
  }, []);
  const isLocked = useCallback(() => lockedRef.current === true, []);
  const settingsChanged = useCallback(
    (previous: DesktopSettings, next: DesktopSettings) => {
      if (locksOnSettingsChange(previous, next)) lock();
    },
    [lock],
  );

  useIdleLock({
    enabled: lockUsable(settings),
    locked,
    timeoutMin: settings.appLockTimeoutMin,
    onIdle: lock,
    target: activityTarget,
  });

  return { locked, isLocked, lock, unlock, settingsChanged };
}
