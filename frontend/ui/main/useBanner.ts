// The main window's error line. A failure that passes (a send that did not go
// out, a file that could not be saved) clears itself after a while, so a stale
// line does not sit over the conversation; one that waits for the person (no
// agent to call, a start that failed) stays until it is clicked away.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";

export const PASSING_BANNER_MS = 6000;

export interface BannerControl {
  /** Shows a failure that needs nothing from the person; it clears itself. */
  passing(text: string): void;
  /** Shows a failure that waits for the person's action; it stays. */
  stays(text: string): void;
  clear(): void;
  /** Clears the line only while it still reads `text`. */
  clearIf(text: string): void;
}

export function useBanner(passingMs: number = PASSING_BANNER_MS): [banner: string, control: BannerControl] {
  const [banner, setBanner] = useState("");
  const shown = useRef("");
  const show = useCallback((text: string): void => {
    shown.current = text;
    setBanner(text);
  }, []);
  // Only the latest line's timer may clear it: an older timer finds it replaced.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = useCallback((): void => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(() => stopTimer, [stopTimer]);

  const control = useMemo<BannerControl>(
    () => ({
      passing: (text) => {
        stopTimer();
        show(text);
        timer.current = setTimeout(() => {
          timer.current = null;
          show("");
        }, passingMs);
      },
      stays: (text) => {
        stopTimer();
        show(text);
      },
      clear: () => {
        stopTimer();
        show("");
      },
      clearIf: (text) => {
        if (shown.current !== text) return;
        stopTimer();
        show("");
      },
    }),
    [passingMs, stopTimer, show],
  );

  return [banner, control];
}
