import * as nodeCrypto from "node:crypto";
import { it } from "vitest";
import { randomBytes } from "../core/crypto/bytes";
import { FrameEncryptor, type TypedFrame } from "../core/crypto/envelope";
import { frameAad } from "../core/crypto/keys";
import { describePair, timePairs } from "./pairs";

const DEVICE = "dev-bench";

// The floor: the same envelope (JSON in, base64url out) sealed by node:crypto.
function nodeSealer(key: Uint8Array): (frame: TypedFrame) => unknown {
  const aad = frameAad(DEVICE, "c2s");
  const prefix = nodeCrypto.randomBytes(4);
  let counter = 0n;
  return (frame) => {
    const nonce = Buffer.alloc(12);
    prefix.copy(nonce, 0);
    nonce.writeBigUInt64BE(counter, 4);
    counter += 1n;
    const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
    cipher.setAAD(aad);
    const sealed = Buffer.concat([cipher.update(JSON.stringify(frame)), cipher.final(), cipher.getAuthTag()]);
    return { t: "e", n: nonce.toString("base64url"), c: sealed.toString("base64url") };
  };
}

it("sealing a frame on the page beside node:crypto", () => {
  for (const [label, bytes, calls, goal] of [
    ["seal one 640-byte frame", 640, 2000, 2],
    ["seal one 262144-byte upload chunk", 262_144, 2, undefined],
  ] as const) {
    const frame: TypedFrame = { t: "upload.chunk", seq: 1, data: Buffer.from(randomBytes(bytes)).toString("base64") };
    const ours = new FrameEncryptor(randomBytes(32), DEVICE, "c2s");
    const theirs = nodeSealer(randomBytes(32));
    const figures = timePairs(() => ours.encrypt(frame), () => theirs(frame), 15, calls);
    console.log(describePair(label, figures, goal));
  }
});
