// Pictures are checked one at a time, off the page's thread where the engine
// gives workers: the person's typing is never queued behind a run of checks.
// Without a worker (a test's page) the check runs here, still one at a time.
import { measurePicture, type PictureMeasure } from "./pictureSize";

interface Answer {
  id: number;
  measured: PictureMeasure;
}

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, { resolve: (measured: PictureMeasure) => void; bytes: Uint8Array }>();
let chain: Promise<unknown> = Promise.resolve();

function checkingThread(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "function" ? new Worker(new URL("./pictureCheck.worker.ts", import.meta.url), { type: "module" }) : null;
  } catch {
    worker = null;
  }
  worker?.addEventListener("message", (event: MessageEvent<Answer>) => {
    const { id, measured } = event.data;
    waiting.get(id)?.resolve(measured);
    waiting.delete(id);
  });
  worker?.addEventListener("error", () => {
    // A thread that cannot start (or died) leaves the checks to the page.
    worker?.terminate();
    worker = null;
    for (const [id, asked] of waiting) {
      waiting.delete(id);
      asked.resolve(measurePicture(asked.bytes));
    }
  });
  return worker;
}

function checkOne(bytes: Uint8Array): Promise<PictureMeasure> {
  const thread = checkingThread();
  if (thread === null) return Promise.resolve(measurePicture(bytes));
  const id = nextId++;
  // The thread gets a copy of its own; the page keeps the bytes it decodes next.
  const copy = bytes.slice();
  return new Promise((resolve) => {
    waiting.set(id, { resolve, bytes });
    thread.postMessage({ id, bytes: copy }, [copy.buffer]);
  });
}

/** The picture's size check, in turn behind the checks asked before it. */
export function checkPicture(bytes: Uint8Array): Promise<PictureMeasure> {
  const checked = chain.then(() => checkOne(bytes));
  chain = checked.catch(() => undefined);
  return checked;
}
