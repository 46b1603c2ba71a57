import * as nodeCrypto from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { base64UrlDecode, base64UrlEncode } from "./base64url";
import { randomBytes, utf8Encode } from "./bytes";
import { FrameDecryptor, FrameEncryptor, ReplayError, type EncryptedEnvelope } from "./envelope";
import { frameAad } from "./keys";
import { largeFrameService, type ThreadAnswer, type ThreadRequest } from "./largeFrameService";
import { ConnectionThread } from "../connectionThread";
import { OpeningThread, THREAD_SILENCE_MS, type OpeningWorker } from "./largeFrameThread";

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

/**
 * A thread for large frames whose worker is the thread's own work behind
 * message passing. `hold` keeps its answers until `deliver`, which gives
 * them in the order asked for; `fail` is the worker's error event.
 */
function threadDouble() {
  const serve = largeFrameService();
  const listeners = new Map<string, Array<(event: MessageEvent<ThreadAnswer>) => void>>();
  const emit = (type: string, data?: ThreadAnswer) => {
    for (const listener of listeners.get(type) ?? []) listener({ data } as MessageEvent<ThreadAnswer>);
  };
  const held: ThreadAnswer[] = [];
  const double = {
    posted: [] as ThreadRequest[],
    hold: false,
    silent: false,
    terminated: false,
    async deliver(order: (answers: ThreadAnswer[]) => ThreadAnswer[]): Promise<void> {
      // Every frame asked for has finished opening before any answer goes.
      while (held.length < double.posted.filter((request) => request.kind === "open").length) await new Promise((next) => setTimeout(next, 1));
      for (const answer of order(held.splice(0))) emit("message", answer);
    },
    fail: () => emit("error"),
  };
  const worker: OpeningWorker = {
    postMessage(request) {
      double.posted.push(request);
      void serve(request)?.then((answer) => {
        if (double.silent || double.terminated) return;
        if (double.hold) held.push(answer);
        else emit("message", answer);
      });
    },
    addEventListener(type, listener) {
      listeners.set(type, [...(listeners.get(type) ?? []), listener]);
    },
    terminate: () => {
      double.terminated = true;
    },
  };
  return { double, openers: new OpeningThread(new ConnectionThread(() => worker)).openers };
}

const PICTURE = { t: "image", id: "p", data_b64: "A".repeat(300_000) };
const text = (envelope: unknown) => JSON.stringify(envelope);

function channelWithThread() {
  const { key, prefix } = freshChannel();
  const { double, openers } = threadDouble();
  return { key, prefix, double, decryptor: new FrameDecryptor(key, DEVICE, "s2c", openers) };
}

// A large frame is opened off the page's thread (or, with no worker, on the
// page through the engine's WebCrypto): the same frames open and the same
// faults are refused, with the order of frames kept by the page.
describe("opening large frames", () => {
  it.each([
    ["on the page", () => freshChannel()],
    ["on their thread", () => channelWithThread()],
  ])("%s: opens, refuses a forgery and a replay, and keeps the counter shared with small frames", async (_, channel) => {
    const { key, prefix, decryptor } = channel();
    expect(await decryptor.openLarge(text(nodeSeal(key, prefix, 0n, PICTURE)))).toEqual(PICTURE);
    expect(decryptor.decrypt(nodeSeal(key, prefix, 1n, { t: "msg" }))).toEqual({ t: "msg" });
    const genuine = nodeSeal(key, prefix, 2n, PICTURE);
    const body = base64UrlDecode(genuine.c);
    body[5] = (body[5] ?? 0) ^ 1;
    await expect(decryptor.openLarge(text({ ...genuine, c: base64UrlEncode(body) }))).rejects.toThrow();
    expect(await decryptor.openLarge(text(genuine))).toEqual(PICTURE);
    await expect(decryptor.openLarge(text(nodeSeal(key, prefix, 1n, PICTURE)))).rejects.toThrow(
      new ReplayError("Replayed or rolled-back E2E counter"),
    );
    expect(() => decryptor.decrypt(nodeSeal(key, prefix, 2n, { t: "msg" }))).toThrow(new ReplayError("Replayed or rolled-back E2E counter"));
    // A text that is not an envelope is left to the caller to read as a plain frame.
    expect(await decryptor.openLarge(text({ ...PICTURE, t: "msg" }))).toBeNull();
  });

  const tampered = (envelope: EncryptedEnvelope) => {
    const body = base64UrlDecode(envelope.c);
    body[9] = (body[9] ?? 0) ^ 1;
    return text({ ...envelope, c: base64UrlEncode(body) });
  };
  it.each<[string, (key: Uint8Array, prefix: Uint8Array) => string, Error]>([
    ["a replayed counter", (key, prefix) => text(nodeSeal(key, prefix, 0n, PICTURE)), new ReplayError("Replayed or rolled-back E2E counter")],
    ["a changed prefix", (key, prefix) => text(nodeSeal(key, prefix.map((byte) => byte ^ 0xff), 1n, PICTURE)), new ReplayError("Nonce prefix changed within connection")],
    ["a tampered ciphertext", (key, prefix) => tampered(nodeSeal(key, prefix, 1n, PICTURE)), new Error("AES-GCM tag does not authenticate the frame")],
    // The order is checked before what the key says, as when the page opens an envelope itself.
    ["a tampered replay", (key, prefix) => tampered(nodeSeal(key, prefix, 0n, PICTURE)), new ReplayError("Replayed or rolled-back E2E counter")],
    ["a fourth member", (key, prefix) => text({ ...nodeSeal(key, prefix, 1n, PICTURE), x: 1 }), new Error("Invalid encrypted envelope")],
    ["a body shorter than the tag", () => text({ t: "e", n: base64UrlEncode(new Uint8Array(12)), c: base64UrlEncode(new Uint8Array(15)) }), new Error("Ciphertext is shorter than GCM tag")],
    ["an untyped frame inside", (key, prefix) => text(nodeSeal(key, prefix, 1n, [PICTURE])), new Error("Decrypted frame must be a typed JSON object")],
    ["a text that is not JSON", (key, prefix) => text(nodeSeal(key, prefix, 1n, PICTURE)).slice(1), new Error("Invalid Zun frame")],
  ])("on their thread, %s is refused as on the page and leaves the decryptor as it was", async (_, frame, refusal) => {
    const { key, prefix, decryptor } = channelWithThread();
    await decryptor.openLarge(text(nodeSeal(key, prefix, 0n, PICTURE)));
    const refused = decryptor.openLarge(frame(key, prefix));
    await expect(refused).rejects.toThrow(refusal);
    await expect(refused).rejects.toBeInstanceOf(refusal.constructor);
    expect(await decryptor.openLarge(text(nodeSeal(key, prefix, 1n, { ...PICTURE, id: "next" })))).toEqual({ ...PICTURE, id: "next" });
  });

  it("accepts frames in the order they were asked for, whatever order they finish opening in", async () => {
    const { key, prefix, double, decryptor } = channelWithThread();
    double.hold = true;
    const frames = [0, 1, 2].map((n) => ({ ...PICTURE, id: `p${n}` }));
    const asked = [
      decryptor.openLarge(text(nodeSeal(key, prefix, 0n, frames[0]))),
      decryptor.openLarge(text(nodeSeal(key, prefix, 1n, frames[1]))),
      decryptor.openLarge(text(nodeSeal(key, prefix, 1n, frames[1]))),
      decryptor.openLarge(text(nodeSeal(key, prefix, 2n, frames[2]))),
    ];
    await double.deliver((answers) => answers.reverse());
    const settled = await Promise.allSettled(asked);
    expect(settled.map((outcome) => (outcome.status === "fulfilled" ? outcome.value : (outcome.reason as Error).message))).toEqual([
      frames[0],
      frames[1],
      "Replayed or rolled-back E2E counter",
      frames[2],
    ]);
  });

  it("gives the thread each key once, and takes it back when the decryptor is released", async () => {
    const { key, prefix, double, decryptor } = channelWithThread();
    await decryptor.openLarge(text(nodeSeal(key, prefix, 0n, PICTURE)));
    await decryptor.openLarge(text(nodeSeal(key, prefix, 1n, PICTURE)));
    decryptor.release();
    expect(double.posted.map((request) => request.kind)).toEqual(["key", "open", "open", "forget"]);
  });

  describe("a thread that", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each([
      ["fails", (double: ReturnType<typeof threadDouble>["double"]) => double.fail(), "The connection thread failed"],
      [
        "stops answering",
        (double: ReturnType<typeof threadDouble>["double"]) => {
          double.silent = true;
          vi.advanceTimersByTime(THREAD_SILENCE_MS);
        },
        "The connection thread stopped answering",
      ],
    ])("%s fails the frame it holds; the decryptor is as it was and opens later frames on the page", async (_, stop, reason) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const { key, prefix, double, decryptor } = channelWithThread();
      double.silent = true;
      const first = text(nodeSeal(key, prefix, 0n, PICTURE));
      const held = decryptor.openLarge(first);
      stop(double);
      await expect(held).rejects.toThrow(new Error(reason));
      expect(double.terminated).toBe(true);
      expect(await decryptor.openLarge(first)).toEqual(PICTURE);
      expect(double.posted.filter((request) => request.kind === "open")).toHaveLength(1);
    });
  });
});
