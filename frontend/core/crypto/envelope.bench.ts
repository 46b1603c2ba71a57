// Sealing plus opening, our synchronous path against node:crypto in the same run: a live audio
// frame of 640 bytes and an upload chunk of 262,144 bytes (base64 inside the frame, as sent).
import * as nodeCrypto from "node:crypto";
import { bench, describe } from "vitest";
import { randomBytes } from "./bytes";
import { FrameDecryptor, FrameEncryptor, type TypedFrame } from "./envelope";
import { frameAad } from "./keys";

const DEVICE = "dev-bench";

function nodePair(key: Uint8Array) {
  const aad = frameAad(DEVICE, "c2s");
  const prefix = nodeCrypto.randomBytes(4);
  let counter = 0n;
  return (frame: TypedFrame) => {
    const nonce = Buffer.alloc(12);
    prefix.copy(nonce, 0);
    nonce.writeBigUInt64BE(counter, 4);
    counter += 1n;
    const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
    cipher.setAAD(aad);
    const sealed = Buffer.concat([cipher.update(JSON.stringify(frame)), cipher.final(), cipher.getAuthTag()]);
    const envelope = { t: "e", n: nonce.toString("base64url"), c: sealed.toString("base64url") };
    const body = Buffer.from(envelope.c, "base64url");
    const decipher = nodeCrypto.createDecipheriv("aes-256-gcm", key, Buffer.from(envelope.n, "base64url"));
    decipher.setAAD(aad);
    decipher.setAuthTag(body.subarray(body.length - 16));
    return JSON.parse(Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]).toString("utf8"));
  };
}

function ourPair(key: Uint8Array) {
  const encryptor = new FrameEncryptor(key, DEVICE, "c2s");
  const decryptor = new FrameDecryptor(key, DEVICE, "c2s");
  return (frame: TypedFrame) => decryptor.decrypt(encryptor.encrypt(frame));
}

for (const [name, bytes] of [
  ["live frame, 640 bytes", 640],
  ["upload chunk, 262144 bytes", 262_144],
] as const) {
  const frame: TypedFrame = { t: "upload.chunk", seq: 1, data: Buffer.from(randomBytes(bytes)).toString("base64") };
  describe(name, () => {
    const ours = ourPair(randomBytes(32));
    const theirs = nodePair(randomBytes(32));
    bench("ours (synchronous)", () => {
      ours(frame);
    });
    bench("node:crypto", () => {
      theirs(frame);
    });
  });
}
