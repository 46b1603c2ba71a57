import * as nodeCrypto from "node:crypto";
import { it } from "vitest";
import { randomBytes } from "../core/crypto/bytes";
import { FrameDecryptor, FrameEncryptor, type EncryptedEnvelope, type TypedFrame } from "../core/crypto/envelope";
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
  for (const [label, bytes, calls] of [
    ["seal one 640-byte frame", 640, 2000],
    ["seal one 262144-byte upload chunk", 262_144, 2],
  ] as const) {
    const frame: TypedFrame = { t: "upload.chunk", seq: 1, data: Buffer.from(randomBytes(bytes)).toString("base64") };
    const ours = new FrameEncryptor(randomBytes(32), DEVICE, "c2s");
    const theirs = nodeSealer(randomBytes(32));
    const figures = timePairs(() => ours.encrypt(frame), () => theirs(frame), 15, calls);
    console.log(describePair(label, figures));
  }
});

// A long conversation's history page, of the size the real one has (about 677 KB of JSON).
function historyFrame(rows: number): TypedFrame {
  const messages = Array.from({ length: rows }, (_, n) => {
    const user = n % 2 === 0;
    const text = user
      ? `Вопрос ${n}: что изменилось за неделю?`
      : `Ответ ${n}: изменения собраны, тесты зелёные.`;
    return { id: `h-${n}`, role: user ? "user" : "assistant", text, ts: 1_700_000_000 + n * 10, ...(user ? { client_id: `client-h-${n}` } : {}) };
  });
  return { t: "history", session_key: "agent:main:main", messages, has_more: false };
}

it("opening a history page on the page beside node:crypto", () => {
  const key = randomBytes(32);
  const frame = historyFrame(5_000);
  // Each opening takes the next envelope: the counter must rise, as on a real connection.
  const sender = new FrameEncryptor(key, DEVICE, "s2c");
  const envelopes: EncryptedEnvelope[] = Array.from({ length: 40 }, () => sender.encrypt(frame));
  const receiver = new FrameDecryptor(key, DEVICE, "s2c");
  const aad = frameAad(DEVICE, "s2c");
  let ours = 0;
  let theirs = 0;
  const nodeOpen = (envelope: EncryptedEnvelope) => {
    const sealed = Buffer.from(envelope.c, "base64url");
    const decipher = nodeCrypto.createDecipheriv("aes-256-gcm", key, Buffer.from(envelope.n, "base64url"));
    decipher.setAAD(aad);
    decipher.setAuthTag(sealed.subarray(sealed.length - 16));
    return JSON.parse(Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]).toString("utf8"));
  };
  const kb = Math.round(Buffer.byteLength(JSON.stringify(frame)) / 1000);
  const figures = timePairs(() => receiver.decrypt(envelopes[ours++]), () => nodeOpen(envelopes[theirs++ % envelopes.length]!), 9, 2);
  console.log(describePair(`open one ${kb} KB history frame`, figures));
});
