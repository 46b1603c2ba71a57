// Frames sealed on the seal thread, one after another; each answer is the
// envelope's text as UTF-8 bytes.
import { Worker } from "node:worker_threads";

let worker = null;
let nextId = 0;
const waiting = new Map();

function sealThread() {
  if (worker !== null) return worker;
  worker = new Worker(new URL("./sealWorker.js", import.meta.url));
  // A double with nothing to seal may end: the thread does not hold it open.
  worker.unref();
  worker.on("message", ({ id, buffer }) => {
    waiting.get(id)?.resolve(Buffer.from(buffer));
    waiting.delete(id);
  });
  worker.on("error", (failure) => {
    for (const { reject } of waiting.values()) reject(failure);
    waiting.clear();
    worker = null;
  });
  return worker;
}

/** The sealed envelope of `frame` under `key` and `nonce`, as the bytes of its text. */
export function sealAside({ key, nonce, aad, frame }) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    sealThread().postMessage({ id, key, nonce, aad, frame });
  });
}
