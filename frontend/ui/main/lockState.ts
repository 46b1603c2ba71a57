// Whether the main window is locked. Read through a ref as well, so a
// launcher request or a deep link in the same turn as the lock sees it.
import { useMemo, useRef, useState } from "preact/hooks";
import type { DesktopSettings } from "../desktopSettings";
import { hasUsablePin, startsLocked } from "../lock/lockRules";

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
  const [locked, setLocked] = useState(() => startsLocked(initial));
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
