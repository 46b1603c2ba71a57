// Runs a piece of work at most once per animation frame however often it is
// asked for: the first request runs at once, later ones in the same frame run
// together when the next frame comes. A window that is hidden draws no
// frames, so that run also comes after a short while without one: what the
// tray shows must not wait for the window to come back.
const HIDDEN_WINDOW_MS = 250;

export interface FrameBatch {
  request(): void;
  cancel(): void;
}

export function frameBatch(run: () => void): FrameBatch {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let waiting = false;
  const cancel = (): void => {
    if (frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    waiting = false;
  };
  const cool = (): void => {
    if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(frameCame);
    timer = setTimeout(frameCame, frame === null ? 16 : HIDDEN_WINDOW_MS);
  };
  function frameCame(): void {
    const again = waiting;
    cancel();
    if (!again) return;
    run();
    cool();
  }
  return {
    request() {
      if (timer !== null) {
        waiting = true;
        return;
      }
      run();
      cool();
    },
    cancel,
  };
}
