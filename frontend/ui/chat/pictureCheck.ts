// Pictures are checked one at a time, and drawn small, off the page's thread
// where the engine gives workers: the person's typing is never queued behind
// a run of checks or decodes. Without a worker (a test's page) the check runs
// here, still one at a time, and the small copy is drawn here.
import { FILE_UNAVAILABLE } from "../attachmentSources";
import { measurePicture, type PictureMeasure } from "./pictureSize";
import type { PictureThreadAnswer, PictureThreadRequest } from "./pictureThreadProtocol";

/** The check's answer, with the picture's bytes: the ones given, or the same bytes handed back by the thread. */
export interface CheckedPicture {
  measured: PictureMeasure;
  bytes: Uint8Array;
}

interface Asked {
  answered: (answer: PictureThreadAnswer) => void;
  /** The thread is gone before answering. */
  lost: () => void;
}

let worker: Worker | null | undefined;
// The thread has answered once: it runs, and hands back what it is given.
let answering = false;
// The thread said it cannot draw; the page draws from then on.
let drawsHere = false;
let nextId = 1;
const waiting = new Map<number, Asked>();
let chain: Promise<unknown> = Promise.resolve();

const checkHere = (bytes: Uint8Array): Promise<CheckedPicture> => new Promise((resolve) => resolve({ measured: measurePicture(bytes), bytes }));

function pictureThread(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "function" ? new Worker(new URL("./pictureCheck.worker.ts", import.meta.url), { type: "module" }) : null;
  } catch {
    worker = null;
  }
  worker?.addEventListener("message", (event: MessageEvent<PictureThreadAnswer>) => {
    answering = true;
    const asked = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    asked?.answered(event.data);
  });
  worker?.addEventListener("error", () => {
    // A thread that cannot start (or died) leaves the work to the page; bytes it was holding are gone with it.
    worker?.terminate();
    worker = null;
    const lost = [...waiting.values()];
    waiting.clear();
    for (const asked of lost) asked.lost();
  });
  return worker;
}

/**
 * Until the thread has answered it may yet fail to start: it gets a copy, and
 * the page keeps the bytes. After that the bytes go over and come back with
 * the answer, when they are a whole buffer of their own.
 */
function lends(bytes: Uint8Array): boolean {
  return answering && bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
}

function ask(thread: Worker, request: PictureThreadRequest, asked: Asked, transfer: Transferable[] = []): void {
  waiting.set(request.id, asked);
  thread.postMessage(request, transfer);
}

function checkOne(bytes: Uint8Array): Promise<CheckedPicture> {
  const thread = pictureThread();
  if (thread === null) return checkHere(bytes);
  // A copy the page keeps to check itself if the thread turns out not to run.
  const lent = lends(bytes);
  const sent = lent ? bytes : bytes.slice();
  return new Promise((resolve, reject) => {
    ask(
      thread,
      { id: nextId++, bytes: sent },
      {
        answered: (answer) => {
          if ("measured" in answer) resolve({ measured: answer.measured, bytes: answer.bytes });
          else reject(new Error("failure" in answer ? answer.failure : FILE_UNAVAILABLE));
        },
        lost: () => (lent ? reject(new Error(FILE_UNAVAILABLE)) : checkHere(bytes).then(resolve, reject)),
      },
      [sent.buffer],
    );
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

/** Bytes lent to the picture thread: they come back here with its answer, and stay empty if the thread dies holding them. */
export interface LentBytes {
  bytes: Uint8Array;
}

/**
 * The picture drawn within `width` × `height` device pixels on the picture
 * thread; null when the page has to draw it itself (no thread, or one without
 * a canvas of its own). The bytes go over and come back, as with a check, once
 * the thread has shown it runs. Fails when the picture cannot be decoded.
 */
export function drawOffPage(lent: LentBytes, mime: string, width: number, height: number): Promise<{ blob: Blob; pixels: number } | null> {
  const thread = drawsHere ? null : pictureThread();
  if (thread === null) return Promise.resolve(null);
  const { bytes } = lent;
  const given = lends(bytes);
  return new Promise((resolve, reject) => {
    ask(
      thread,
      { id: nextId++, draw: bytes, mime, width, height },
      {
        answered: (answer) => {
          if (given && "bytes" in answer) lent.bytes = answer.bytes;
          if ("drawn" in answer) return resolve({ blob: answer.drawn, pixels: answer.pixels });
          if ("unsupported" in answer) {
            drawsHere = true;
            return resolve(null);
          }
          reject(new Error("failure" in answer ? answer.failure : "no thumbnail"));
        },
        lost: () => (given ? reject(new Error(FILE_UNAVAILABLE)) : resolve(null)),
      },
      given ? [bytes.buffer] : [],
    );
  });
}
