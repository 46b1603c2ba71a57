// Whether the main window is locked. Read through a ref as well, so a
// launcher request or a deep link in the same turn as the lock sees it.
import { useMemo, useRef, useState } from "preact/hooks";
import type { DesktopSettings } from "../desktopSettings";
import { hasUsablePin, startsLocked } from "../lock/lockRules";

export interface LockControl {
  isLocked(): boolean;
  /** `notice` is said on this showing of the lock screen only. */
  lock(notice?: string): void;
  /** Says `notice` on the lock screen shown now; false when the window is not locked. */
  say(notice: string): boolean;
  unlock(): void;
}

export interface LockView {
  locked: boolean;
  /** What the lock screen says this time, empty for nothing. */
  notice: string;
}

export function useLockState(
  initial: DesktopSettings,
  readSettings: () => DesktopSettings,
  beforeLock: () => void,
): [LockView, LockControl] {
  const [view, setView] = useState<LockView>(() => ({ locked: startsLocked(initial), notice: "" }));
  const ref = useRef(view.locked);
  const beforeLockRef = useRef(beforeLock);
  beforeLockRef.current = beforeLock;
  const control = useMemo<LockControl>(
    () => ({
      isLocked: () => ref.current,
      lock: (notice = "") => {
        if (!hasUsablePin(readSettings())) return;
        beforeLockRef.current();
        ref.current = true;
        setView({ locked: true, notice });
      },
      say: (notice) => {
        if (!ref.current) return false;
        setView({ locked: true, notice });
        return true;
      },
      unlock: () => {
        ref.current = false;
        setView({ locked: false, notice: "" });
      },
    }),
    [readSettings],
  );
  return [view, control];
}
