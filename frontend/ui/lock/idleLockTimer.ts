// The main window's inactivity timer: any pointer or key activity restarts it in
// full, and it fires once when the full delay passes without any.
import { useEffect, useRef } from "preact/hooks";
import { idleLockDelayMs } from "./lockRules";

export const IDLE_ACTIVITY_EVENTS = ["pointerdown", "keydown", "pointermove"] as const;

export interface IdleLockTimerOptions {
  /** Where activity is listened for: the main window only. */
  target: EventTarget;
  delayMs: number;
  onIdle: () => void;
}

/** Returns the stop function; after firing the timer stays stopped. */
export function startIdleLockTimer({ target, delayMs, onIdle }: IdleLockTimerOptions): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = (): void => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    for (const name of IDLE_ACTIVITY_EVENTS) target.removeEventListener(name, restart);
  };
  function restart(): void {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      stop();
      onIdle();
    }, delayMs);
  }
  for (const name of IDLE_ACTIVITY_EVENTS) target.addEventListener(name, restart, { passive: true });
  restart();
  return stop;
}

export interface IdleLockProps {
  enabled: boolean;
  locked: boolean;
  timeoutMin: unknown;
  onIdle: () => void;
  target?: EventTarget | undefined;
}

/**
 * Runs the timer while the lock is enabled and the window unlocked; it starts
 * anew when the lock is enabled, when the minutes change and after each unlock.
 */
export function useIdleLock({ enabled, locked, timeoutMin, onIdle, target }: IdleLockProps): void {
  const onIdleRef = useRef(onIdle);
  onIdleRef.current = onIdle;
  const delayMs = idleLockDelayMs(timeoutMin);
  const activityTarget = target ?? globalThis.window;
  useEffect(() => {
    if (enabled !== true || locked || !activityTarget) return undefined;
    return startIdleLockTimer({ target: activityTarget, delayMs, onIdle: () => onIdleRef.current() });
  }, [enabled, locked, delayMs, activityTarget]);
}
