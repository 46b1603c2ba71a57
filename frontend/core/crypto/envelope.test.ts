import * as nodeCrypto from "node:crypto";
import { describe, expect, it } from "vitest";
import { base64UrlDecode, base64UrlEncode } from "./base64url";
import { randomBytes, utf8Encode } from "./bytes";
import { FrameDecryptor, FrameEncryptor, ReplayError, type EncryptedEnvelope } from "./envelope";
import { frameAad } from "./keys";

const DEVICE = "dev-42";

/** Seals like an agent host would, with node:crypto and a nonce of our choosing. */
function nodeSeal(key: Uint8Array, prefix: Uint8Array, counter: bigint, frame: unknown, deviceId = DEVICE): EncryptedEnvelope {
  const nonce = Buffer.alloc(12);
  Buffer.from(prefix).copy(nonce, 0);
  nonce.writeBigUInt64BE(counter, 4);
  const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
  cipher.setAAD(frameAad(deviceId, "s2c"));
  const body = Buffer.concat([cipher.update(JSON.stringify(frame)), cipher.final(), cipher.getAuthTag()]);
  return { t: "e", n: nonce.toString("base64url"), c: body.toString("base64url") };
}

function nodeOpen(key: Uint8Array, envelope: EncryptedEnvelope, deviceId = DEVICE): unknown {
  const nonce = Buffer.from(envelope.n, "base64url");
  const body = Buffer.from(envelope.c, "base64url");
  const decipher = nodeCrypto.createDecipheriv("aes-256-gcm", key, nonce);
  decipher.setAAD(frameAad(deviceId, "c2s"));
  decipher.setAuthTag(body.subarray(body.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]).toString("utf8"));
}

function freshChannel() {
  const key = randomBytes(32);
  const prefix = randomBytes(4);
  return { key, prefix, decryptor: new FrameDecryptor(key, DEVICE, "s2c") };
}

describe("sealing", () => {
  it("numbers nonces from zero under one prefix and opens in node:crypto", () => {
    const key = randomBytes(32);
    const encryptor = new FrameEncryptor(key, DEVICE, "c2s");
    const first = encryptor.encrypt({ t: "msg", text: "привет" });
    const second = encryptor.encrypt({ t: "ping" });
    expect(Object.keys(first)).toEqual(["t", "n", "c"]);
    const n1 = base64UrlDecode(first.n, 12);
    const n2 = base64UrlDecode(second.n, 12);
    expect(Array.from(n1.subarray(4))).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(Array.from(n2.subarray(4))).toEqual([0, 0, 0, 0, 0, 0, 0, 1]);
    expect(n2.subarray(0, 4)).toEqual(n1.subarray(0, 4));
    expect(nodeOpen(key, first)).toEqual({ t: "msg", text: "привет" });
    expect(encryptor.nextCounter).toBe(2n);
  });

  it("refuses bad keys, prefixes and directions", () => {
    expect(() => new FrameEncryptor(new Uint8Array(16), DEVICE, "c2s")).toThrow("AES-256-GCM key must be 32 bytes");
    expect(() => new FrameDecryptor(new Uint8Array(33), DEVICE, "s2c")).toThrow("AES-256-GCM key must be 32 bytes");
    expect(() => new FrameEncryptor(randomBytes(32), DEVICE, "c2s", new Uint8Array(3))).toThrow("Nonce prefix must be 4 bytes");
    expect(() => new FrameEncryptor(randomBytes(32), DEVICE, "x" as "c2s")).toThrow("Invalid direction");
    expect(() => new FrameDecryptor(randomBytes(32), DEVICE, "x" as "s2c")).toThrow("Invalid direction");
  });

  it("never reuses one of its own prefixes under the same key", () => {
    const key = randomBytes(32);
    const prefix = randomBytes(4);
    new FrameEncryptor(key, DEVICE, "c2s", prefix);
    expect(() => new FrameEncryptor(key, DEVICE, "c2s", prefix)).toThrow("Nonce prefix already used under this key");
    expect(() => new FrameEncryptor(randomBytes(32), DEVICE, "c2s", prefix)).not.toThrow();
  });

  it("stops when the 64-bit counter is exhausted", () => {
    const encryptor = new FrameEncryptor(randomBytes(32), DEVICE, "c2s");
    (encryptor as unknown as { counter: bigint }).counter = (1n << 64n) - 1n;
    const last = encryptor.encrypt({ t: "ping" });
    expect(Array.from(base64UrlDecode(last.n).subarray(4))).toEqual([255, 255, 255, 255, 255, 255, 255, 255]);
    expect(() => encryptor.encrypt({ t: "ping" })).toThrow("E2E nonce counter exhausted");
  });
});

describe("opening", () => {
  it("opens what node:crypto sealed and follows the counter rules", () => {
    const { key, prefix, decryptor } = freshChannel();
    const steps: Array<[bigint, string | null]> = [
      [1n, "First E2E counter must be zero"],
      [0n, null],
      [1n, null],
      [5n, null],
      [5n, "Replayed or rolled-back E2E counter"],
      [3n, "Replayed or rolled-back E2E counter"],
      [6n, null],
    ];
    for (const [counter, failure] of steps) {
      const envelope = nodeSeal(key, prefix, counter, { t: "msg", counter: Number(counter) });
      if (failure === null) expect(decryptor.decrypt(envelope)).toEqual({ t: "msg", counter: Number(counter) });
      else expect(() => decryptor.decrypt(envelope)).toThrow(new ReplayError(failure));
    }
    const otherPrefix = prefix.map((byte) => byte ^ 0xff);
    expect(() => decryptor.decrypt(nodeSeal(key, otherPrefix, 7n, { t: "msg" }))).toThrow(
      new ReplayError("Nonce prefix changed within connection"),
    );
  });

  it("keeps 64-bit counters exact past 2^53 and up to 2^64 - 1", () => {
    // 2^53 + 1 is not a double: a counter held as a number would refuse it as a replay of 2^53.
    const { key, prefix, decryptor } = freshChannel();
    const top = (1n << 64n) - 1n;
    const steps: Array<[bigint, string | null]> = [
      [0n, null],
      [1n << 53n, null],
      [(1n << 53n) + 1n, null],
      [(1n << 53n) + 1n, "Replayed or rolled-back E2E counter"],
      [1n << 53n, "Replayed or rolled-back E2E counter"],
      [1n << 63n, null],
      [top, null],
      [top, "Replayed or rolled-back E2E counter"],
    ];
    for (const [counter, failure] of steps) {
      const envelope = nodeSeal(key, prefix, counter, { t: "msg" });
      if (failure === null) expect(decryptor.decrypt(envelope)).toEqual({ t: "msg" });
      else expect(() => decryptor.decrypt(envelope)).toThrow(new ReplayError(failure));
    }

    // Our sealing side numbers the same way, and node:crypto opens what it sealed there.
    const encryptor = new FrameEncryptor(key, DEVICE, "c2s");
    (encryptor as unknown as { counter: bigint }).counter = 1n << 53n;
    const nonces = [0, 1].map(() => {
      const envelope = encryptor.encrypt({ t: "ping" });
      expect(nodeOpen(key, envelope)).toEqual({ t: "ping" });
      return Buffer.from(base64UrlDecode(envelope.n, 12)).readBigUInt64BE(4);
    });
    expect(nonces).toEqual([1n << 53n, (1n << 53n) + 1n]);
  });

  it("marks nonce-order faults as ReplayError and nothing else", () => {
    const { key, prefix, decryptor } = freshChannel();
    const error = (() => {
      try {
        decryptor.decrypt(nodeSeal(key, prefix, 3n, { t: "msg" }));
      } catch (caught) {
        return caught;
      }
    })();
    expect(error).toBeInstanceOf(ReplayError);
    expect((error as Error).name).toBe("ReplayError");
    expect(() => decryptor.decrypt({ t: "e" })).toThrow(expect.not.objectContaining({ name: "ReplayError" }));
  });

  it("refuses a recorded session replayed into a later connection", () => {
    const { key, prefix, decryptor } = freshChannel();
    const recorded = [0n, 1n].map((counter) => nodeSeal(key, prefix, counter, { t: "msg", counter: Number(counter) }));
    for (const envelope of recorded) decryptor.decrypt(envelope);
    const later = new FrameDecryptor(key, DEVICE, "s2c");
    expect(() => later.decrypt(recorded[0])).toThrow(new ReplayError("Nonce prefix was already used by an earlier connection"));
    // The agent's genuine new connection under a fresh prefix still opens.
    expect(later.decrypt(nodeSeal(key, randomBytes(4), 0n, { t: "welcome" }))).toEqual({ t: "welcome" });
  });

  it("leaves its state unchanged after a forged envelope", () => {
    const { key, prefix, decryptor } = freshChannel();
    decryptor.decrypt(nodeSeal(key, prefix, 0n, { t: "msg" }));
    const genuine = nodeSeal(key, prefix, 1n, { t: "msg", n: 1 });
    const body = base64UrlDecode(genuine.c);
    body[0] = (body[0] ?? 0) ^ 1;
    expect(() => decryptor.decrypt({ ...genuine, c: base64UrlEncode(body) })).toThrow();
    expect(decryptor.decrypt(genuine)).toEqual({ t: "msg", n: 1 });

    // A forged first envelope records no prefix either: a later genuine first envelope opens.
    const fresh = freshChannel();
    const forged = nodeSeal(randomBytes(32), fresh.prefix, 0n, { t: "msg" });
    expect(() => fresh.decryptor.decrypt(forged)).toThrow();
    expect(fresh.decryptor.decrypt(nodeSeal(fresh.key, fresh.prefix, 0n, { t: "ok" }))).toEqual({ t: "ok" });
  });

  it("is bound to its direction and device id", () => {
    const key = randomBytes(32);
    const envelope = new FrameEncryptor(key, DEVICE, "c2s").encrypt({ t: "msg" });
    expect(() => new FrameDecryptor(key, DEVICE, "s2c").decrypt(envelope)).toThrow();
    expect(() => new FrameDecryptor(key, "dev-43", "c2s").decrypt(envelope)).toThrow();
    expect(new FrameDecryptor(key, DEVICE, "c2s").decrypt(envelope)).toEqual({ t: "msg" });
  });

  it.each([
    ["a fourth member", (e: EncryptedEnvelope) => ({ ...e, x: 1 }), "Invalid encrypted envelope"],
    ["t in capitals", (e: EncryptedEnvelope) => ({ ...e, t: "E" }), "Invalid encrypted envelope"],
    ["a numeric n", (e: EncryptedEnvelope) => ({ ...e, n: 5 }), "Invalid encrypted envelope"],
    ["an array", () => ["e"], "Invalid encrypted envelope"],
    ["null", () => null, "Invalid encrypted envelope"],
    ["an 8-byte nonce", (e: EncryptedEnvelope) => ({ ...e, n: base64UrlEncode(new Uint8Array(8)) }), "Decoded value must be 12 bytes"],
    ["a padded body", (e: EncryptedEnvelope) => ({ ...e, c: `${e.c}=` }), "Invalid base64url"],
    ["a body shorter than the tag", (e: EncryptedEnvelope) => ({ ...e, c: base64UrlEncode(new Uint8Array(15)) }), "Ciphertext is shorter than GCM tag"],
  ])("refuses an envelope with %s", (_, mutate, message) => {
    const { key, prefix, decryptor } = freshChannel();
    expect(() => decryptor.decrypt(mutate(nodeSeal(key, prefix, 0n, { t: "msg" })))).toThrow(new Error(message));
  });

  it.each([
    ["a JSON array", "[1]"],
    ["an object without a text t", '{"t":5}'],
    ["null", "null"],
  ])("refuses a decrypted %s", (_, plaintext) => {
    const { key, prefix, decryptor } = freshChannel();
    const nonce = Buffer.concat([Buffer.from(prefix), Buffer.alloc(8)]);
    const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
    cipher.setAAD(frameAad(DEVICE, "s2c"));
    const body = Buffer.concat([cipher.update(utf8Encode(plaintext)), cipher.final(), cipher.getAuthTag()]);
    const envelope = { t: "e", n: nonce.toString("base64url"), c: body.toString("base64url") };
    expect(() => decryptor.decrypt(envelope)).toThrow("Decrypted frame must be a typed JSON object");
    // Nothing was recorded: counter 0 under the same prefix is still the first envelope.
    expect(decryptor.decrypt(nodeSeal(key, prefix, 0n, { t: "msg" }))).toEqual({ t: "msg" });
  });

  it("refuses invalid UTF-8 inside an authentic envelope", () => {
    const { key, prefix, decryptor } = freshChannel();
    const nonce = Buffer.concat([Buffer.from(prefix), Buffer.alloc(8)]);
    const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
    cipher.setAAD(frameAad(DEVICE, "s2c"));
    const body = Buffer.concat([cipher.update(Buffer.from([0x7b, 0xff, 0x7d])), cipher.final(), cipher.getAuthTag()]);
    expect(() => decryptor.decrypt({ t: "e", n: nonce.toString("base64url"), c: body.toString("base64url") })).toThrow(TypeError);
  });
});

// A large frame is opened by the engine's WebCrypto, off the page's thread:
// the same frames open, the same faults are refused, interleaved with frames
// the library opens under one counter.
describe("opening a large frame in the engine", () => {
  it("opens, refuses a forgery and a replay, and keeps the counter shared with small frames", async () => {
    const { key, prefix, decryptor } = freshChannel();
    const picture = { t: "image", id: "p", data_b64: "A".repeat(300_000) };
    expect(await decryptor.decryptBulk(nodeSeal(key, prefix, 0n, picture))).toEqual(picture);
    expect(decryptor.decrypt(nodeSeal(key, prefix, 1n, { t: "msg" }))).toEqual({ t: "msg" });
    const genuine = nodeSeal(key, prefix, 2n, picture);
    const body = base64UrlDecode(genuine.c);
    body[5] = (body[5] ?? 0) ^ 1;
    await expect(decryptor.decryptBulk({ ...genuine, c: base64UrlEncode(body) })).rejects.toThrow();
    expect(await decryptor.decryptBulk(genuine)).toEqual(picture);
    await expect(decryptor.decryptBulk(nodeSeal(key, prefix, 1n, picture))).rejects.toThrow(
      new ReplayError("Replayed or rolled-back E2E counter"),
    );
    expect(() => decryptor.decrypt(nodeSeal(key, prefix, 2n, { t: "msg" }))).toThrow(new ReplayError("Replayed or rolled-back E2E counter"));
  });
});
