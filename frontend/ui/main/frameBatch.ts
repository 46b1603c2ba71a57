// Runs a piece of work (building and rendering the window's snapshot) at most
// once per animation frame however often it is asked for: the first request
// runs at once, later ones together on a later frame. After each run the work
// rests twice as long as the run took, so the tasks waiting meanwhile (the
// frames of a flood of messages) get their turn: a browser that is always
// due to render runs only one task between two renders. A window that is
// hidden draws no frames, so a waiting run also comes after a short while
// without one: what the tray shows must not wait for the window to come back.
const HIDDEN_WINDOW_MS = 250;
const NO_FRAMES_MS = 16;
const REST_PER_RUN = 2;

// Batches holding a run back, for whoever must wait until the window shows
// everything it was told (tests).
const holding = new Set<object>();

export function frameBatchesHolding(): number {
  return holding.size;
}

export interface FrameBatch {
  request(): void;
  cancel(): void;
}

export function frameBatch(run: () => void, clock: () => number = () => performance.now()): FrameBatch {
  let busy = false;
  let waiting = false;
  const self = {};
  const hold = (on: boolean): void => {
    waiting = on;
    if (on) holding.add(self);
    else holding.delete(self);
  };
  let frame: number | null = null;
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const later = (step: () => void, ms: number): void => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      step();
    }, ms);
    timers.add(timer);
  };
  const cancel = (): void => {
    if (frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
    frame = null;
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    busy = false;
    hold(false);
  };
  const frameCame = (): void => {
    if (!busy) return;
    if (frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
    frame = null;
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    busy = false;
    if (waiting) runNow();
  };
  const awaitFrame = (): void => {
    const frames = typeof requestAnimationFrame === "function";
    if (frames) frame = requestAnimationFrame(frameCame);
    later(frameCame, frames ? HIDDEN_WINDOW_MS : NO_FRAMES_MS);
  };
  function runNow(): void {
    hold(false);
    busy = true;
    const started = clock();
    run();
    // Measured once the render the run set off is done.
    later(() => {
      const cost = clock() - started;
      later(awaitFrame, REST_PER_RUN * cost);
    }, 0);
  }

  return {
    request() {
      if (busy) hold(true);
      else runNow();
    },
    cancel,
  };
}
