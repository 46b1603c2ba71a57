// Steps that only show or keep pictures (reading a picture's megabytes,
// drawing its thumbnail, writing its file) wait for the page to be free of
// what goes first. The engine hands the page the person's keys one at a time,
// each after the page has taken the one before, so every letter of a message
// waits for the task under way, and a run of pictures would put a step of
// megabytes before each letter. And the frames of a connection are handled
// one after another, so the answer to what the person just sent waits for
// the pictures that came before it: while large frames wait, their handling
// goes before the drawing of pictures already taken in.
//
// The steps go one at a time, each in a task of its own, in the order asked
// for. None waits longer than TYPING_HOLD_MS for the keyboard, nor longer
// than FRAMES_HOLD_MS for large frames, so pictures keep being shown while the
// person goes on typing or a run of pictures goes on arriving.
import { nextTask } from "./nextTask";

/** How long after the person's last key the steps wait. */
export const TYPING_QUIET_MS = 250;
/** The longest one step waits for the keyboard to be quiet. */
export const TYPING_HOLD_MS = 500;
/** The longest one step waits for large frames to be handled. */
export const FRAMES_HOLD_MS = 150;
/** How often a step waiting for large frames looks again. */
const FRAMES_POLL_MS = 20;

const waiting: Array<() => void> = [];
let releasing = false;
let lastKeyAt = Number.NEGATIVE_INFINITY;
// The first key after a quiet spell: the frames of a connection wait for the rest of that spell's keys, never longer.
let typingSince = Number.NEGATIVE_INFINITY;
let largeFramesWaiting = 0;

/** The person pressed a key. */
export function noteTyping(): void {
  const now = performance.now();
  if (now - lastKeyAt > TYPING_QUIET_MS) typingSince = now;
  lastKeyAt = now;
}

/** A connection took in a large frame it has yet to handle; `largeFrameHandled` once it has. */
export function largeFrameArrived(): void {
  largeFramesWaiting += 1;
}

export function largeFrameHandled(): void {
  largeFramesWaiting = Math.max(0, largeFramesWaiting - 1);
}

globalThis.document?.addEventListener("keydown", noteTyping, { capture: true, passive: true });

/** Until when the keyboard holds what began waiting at `since`: quiet after the last key, or held its longest. */
function typingHeldUntil(since: number): number {
  return Math.min(lastKeyAt + TYPING_QUIET_MS, since + TYPING_HOLD_MS);
}

/** Until when a step first looked at `since` waits, looked at `now`: `now` or earlier when it goes. */
function heldUntil(now: number, since: number): number {
  const typing = typingHeldUntil(since);
  const frames = largeFramesWaiting > 0 ? Math.min(now + FRAMES_POLL_MS, since + FRAMES_HOLD_MS) : Number.NEGATIVE_INFINITY;
  return Math.max(typing, frames);
}

/** Resumes the first waiting step in a task of its own once it may go; then the next. */
function releaseNext(heldSince: number | null): void {
  void nextTask().then(() => {
    const now = performance.now();
    const since = heldSince ?? now;
    const until = heldUntil(now, since);
    if (now < until) {
      setTimeout(() => releaseNext(since), until - now);
      return;
    }
    waiting.shift()?.();
    if (waiting.length > 0) releaseNext(null);
    else releasing = false;
  });
}

/**
 * Once the person has not typed for TYPING_QUIET_MS, or TYPING_HOLD_MS after
 * they began typing: for the handling of large frames, which go in the order
 * they came, so that each letter of a message does not wait behind a
 * picture's megabytes. The hold counts from the first key, not from each
 * frame, so a run of frames behind one another waits that long in all, and
 * what comes after them (the acknowledgement of what the person sent) no
 * longer than that. At once when the person is not typing.
 */
export function afterTyping(): Promise<void> {
  return new Promise((resolve) => {
    const look = () => {
      const now = performance.now();
      const until = typingHeldUntil(typingSince);
      if (now >= until) resolve();
      else setTimeout(look, until - now);
    };
    look();
  });
}

/** A task of its own once the person is not typing and no large frame waits, or once it has waited its longest. */
export function quietTask(): Promise<void> {
  return new Promise((resolve) => {
    waiting.push(resolve);
    if (releasing) return;
    releasing = true;
    releaseNext(null);
  });
}
