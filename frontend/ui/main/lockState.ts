// Whether the main window is locked. Read through a ref as well, so a
// launcher request or a deep link in the same turn as the lock sees it.
import { useMemo, useRef, useState } from "preact/hooks";
import type { DesktopSettings } from "../desktopSettings";
import { startsLocked } from "../lock/lockRules";
import { PIN_HASH_PATTERN } from "../lock/pinHash";

/**
 * Without a PIN that can ever verify, a lock could never be lifted: such a
 * record (the drawer never writes one) leaves the window unlocked.
 */
export function hasUsablePin(settings: Pick<DesktopSettings, "appLockPinHash">): boolean {
  const hash = settings.appLockPinHash;
  return typeof hash === "string" && PIN_HASH_PATTERN.test(hash.trim());
}

export function startsLockedWithPin(settings: DesktopSettings): boolean {
  return startsLocked(settings) && hasUsablePin(settings);
}

export interface LockControl {
  isLocked(): boolean;
  lock(): void;
  unlock(): void;
}

export function useLockState(
  initial: DesktopSettings,
  readSettings: () => DesktopSettings,
  beforeLock: () => void,
): [boolean, LockControl] {
  const [locked, setLocked] = useState(() => startsLockedWithPin(initial));
  const ref = useRef(locked);
  const beforeLockRef = useRef(beforeLock);
  beforeLockRef.current = beforeLock;
  const control = useMemo<LockControl>(
    () => ({
      isLocked: () => ref.current,
      lock: () => {
        if (!hasUsablePin(readSettings())) return;
        beforeLockRef.current();
        ref.current = true;
        setLocked(true);
      },
      unlock: () => {
        ref.current = false;
        setLocked(false);
      },
    }),
    [readSettings],
  );
  return [locked, control];
}
