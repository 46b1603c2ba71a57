// Pictures are checked one at a time, off the page's thread where the engine
// gives workers: the person's typing is never queued behind a run of checks.
// Without a worker (a test's page) the check runs here, still one at a time.
import { FILE_UNAVAILABLE } from "../attachmentSources";
import { measurePicture, type PictureMeasure } from "./pictureSize";

/** The check's answer, with the picture's bytes: the ones given, or the same bytes handed back by the thread. */
export interface CheckedPicture {
  measured: PictureMeasure;
  bytes: Uint8Array;
}

interface Answer {
  id: number;
  bytes: Uint8Array;
  measured?: PictureMeasure;
  failure?: string;
}

let worker: Worker | null | undefined;
// The thread has answered once: it runs, and hands back what it is given.
let answering = false;
let nextId = 1;
const waiting = new Map<number, { resolve: (checked: CheckedPicture) => void; reject: (error: Error) => void; kept: Uint8Array | null }>();
let chain: Promise<unknown> = Promise.resolve();

const checkHere = (bytes: Uint8Array): Promise<CheckedPicture> => new Promise((resolve) => resolve({ measured: measurePicture(bytes), bytes }));

function checkingThread(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "function" ? new Worker(new URL("./pictureCheck.worker.ts", import.meta.url), { type: "module" }) : null;
  } catch {
    worker = null;
  }
  worker?.addEventListener("message", (event: MessageEvent<Answer>) => {
    answering = true;
    const { id, bytes, measured, failure } = event.data;
    const asked = waiting.get(id);
    waiting.delete(id);
    if (measured !== undefined) asked?.resolve({ measured, bytes });
    else asked?.reject(new Error(failure));
  });
  worker?.addEventListener("error", () => {
    // A thread that cannot start (or died) leaves the checks to the page; bytes it was holding are gone with it.
    worker?.terminate();
    worker = null;
    for (const [id, asked] of waiting) {
      waiting.delete(id);
      if (asked.kept === null) asked.reject(new Error(FILE_UNAVAILABLE));
      else checkHere(asked.kept).then(asked.resolve, asked.reject);
    }
  });
  return worker;
}

function checkOne(bytes: Uint8Array): Promise<CheckedPicture> {
  const thread = checkingThread();
  if (thread === null) return checkHere(bytes);
  const id = nextId++;
  // Until the thread has answered it may yet fail to start: it gets a copy, and
  // the page keeps the bytes to check them itself. After that the bytes go
  // over and come back with the answer, when they are a whole buffer of their own.
  const lends = answering && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  const sent = lends ? bytes : bytes.slice();
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, kept: lends ? null : bytes });
    thread.postMessage({ id, bytes: sent }, [sent.buffer]);
  });
}

/**
 * The picture's size check, in turn behind the checks asked before it. The
 * bytes are the check's until it answers: use the ones it answers with.
 */
export function checkPicture(bytes: Uint8Array): Promise<CheckedPicture> {
  const checked = chain.then(() => checkOne(bytes));
  chain = checked.catch(() => undefined);
  return checked;
}
