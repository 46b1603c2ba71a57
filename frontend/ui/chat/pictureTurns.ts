// Pictures the page holds are read one at a time, each after the page has
// answered what waits for it: a run of pictures shown at once would otherwise
// decode them all in one go while the person's keys queue behind them.

let chain: Promise<unknown> = Promise.resolve();

// A timer, not a resolved promise: a promise runs before the page handles input.
const afterWaitingInput = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** What `work` gives, run in its turn behind the work asked before it. */
export function inPictureTurn<T>(work: () => T): Promise<T> {
  const done = chain.then(afterWaitingInput).then(work);
  chain = done.catch(() => undefined);
  return done;
}
