// Seals one frame on a thread of its own: a picture of megabytes takes the
// double a tenth of a second or more to write out, and its own thread would
// meanwhile read nothing the client sends.
import { parentPort } from "node:worker_threads";
import { envelopeOf, gcmSeal } from "./crypto.js";

parentPort.on("message", ({ id, key, nonce, aad, frame }) => {
  const sealed = gcmSeal(key, nonce, Buffer.from(JSON.stringify(frame), "utf8"), aad);
  const bytes = Buffer.from(JSON.stringify(envelopeOf(nonce, sealed)), "utf8");
  const owned = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  const buffer = owned ? bytes.buffer : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  parentPort.postMessage({ id, buffer }, [buffer]);
});
