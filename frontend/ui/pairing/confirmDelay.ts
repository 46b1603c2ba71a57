// A confirmation that a page, not the person, put on screen must not be taken
// by a key or click meant for what was there before: it is accepted only once
// it has been in view for a moment, and never from a key that was already held
// down when it appeared (the key repeats then).
import { useEffect, useState } from "preact/hooks";

export const CONFIRM_DELAY_MS = 1_000;

/** Whether a guarded confirmation may be taken now; unguarded ones always may. */
export function useConfirmDelay(guarded: boolean, delayMs = CONFIRM_DELAY_MS): boolean {
  const [armed, setArmed] = useState(!guarded);
  useEffect(() => {
    if (armed) return undefined;
    const timer = setTimeout(() => setArmed(true), delayMs);
    return () => clearTimeout(timer);
  }, []);
  return armed;
}
