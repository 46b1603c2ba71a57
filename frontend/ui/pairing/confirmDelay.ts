// A confirmation that a page, not the person, put on screen must not be taken
// by a key or click meant for what was there before: it is accepted only once
// it has been in view for a moment, and never from a key that was already held
// down when it appeared (the key repeats then).
import { useEffect, useRef, useState } from "preact/hooks";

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

/**
 * Whether a key event belongs to a press that began before the guarded
 * confirmation was armed: such a key confirms nothing until it is released or
 * pressed afresh. Only what was pressed before counts: a key first pressed
 * once armed is taken, even when its event says it repeats.
 */
export function useKeysHeldSinceBefore(armed: boolean): (event: KeyboardEvent) => boolean {
  const held = useRef(new Set<string>());
  const armedNow = useRef(armed);
  armedNow.current = armed;
  useEffect(() => {
    if (armedNow.current) return undefined;
    // Before the page's own handlers, which ask whether the key is held.
    const down = (event: KeyboardEvent): void => {
      if (!armedNow.current) held.current.add(event.key);
      else if (!event.repeat) held.current.delete(event.key);
    };
    const up = (event: KeyboardEvent): void => void held.current.delete(event.key);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, []);
  return (event) => held.current.has(event.key);
}
