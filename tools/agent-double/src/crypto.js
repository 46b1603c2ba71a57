// The agent host's side of the end-to-end encryption, on node:crypto only, so
// that it never shares code with the client it is tested against.
import {
  createCipheriv,
  createDecipheriv,
  createHash,
  createHmac,
  createPrivateKey,
  createPublicKey,
  diffieHellman,
  generateKeyPairSync,
  hkdfSync,
  randomBytes,
  timingSafeEqual,
} from "node:crypto";
import { b64urlDecodeBytes, bulkFrameOfBytes, requireCanonicalEnd } from "./bulk.js";

export const HELLO_V2_LABEL = "zun-hello-v2";
const E2E_LABEL = "zun-e2e-v1";
const PKCS8_X25519 = Buffer.from("302e020100300506032b656e04220420", "hex");
const SPKI_X25519 = Buffer.from("302a300506032b656e032100", "hex");

export class ReplayFault extends Error {
  constructor(message) {
    super(message);
    this.name = "ReplayFault";
  }
}

/** Unpadded base64url; refuses anything that does not re-encode to itself. */
export function b64urlDecode(text, length) {
  if (typeof text !== "string" || text === "" || !/^[A-Za-z0-9_-]+$/.test(text) || text.length % 4 === 1) {
    throw new Error("Invalid base64url");
  }
  const bytes = Buffer.from(text, "base64url");
  requireCanonicalEnd(text[text.length - 1], text.length);
  if (length !== undefined && bytes.length !== length) throw new Error(`Decoded value must be ${length} bytes`);
  return bytes;
}

export function b64url(bytes) {
  return Buffer.from(bytes).toString("base64url");
}

export function sha256(...parts) {
  const hash = createHash("sha256");
  for (const part of parts) hash.update(part);
  return hash.digest();
}

export function hkdf(ikm, salt, label, length = 32) {
  return Buffer.from(hkdfSync("sha256", ikm, salt, Buffer.from(label, "utf8"), length));
}

// The raw keys are read off the DER forms' fixed prefixes: Node 20's JWK export of an
// X25519 key deadlocked for good in a garbage collection during a long run.
export function x25519KeyPair() {
  const { privateKey, publicKey } = generateKeyPairSync("x25519");
  return {
    privateKey: rawAfterPrefix(privateKey.export({ format: "der", type: "pkcs8" }), PKCS8_X25519),
    publicKey: rawAfterPrefix(publicKey.export({ format: "der", type: "spki" }), SPKI_X25519),
  };
}

function rawAfterPrefix(der, prefix) {
  if (der.length !== prefix.length + 32 || !der.subarray(0, prefix.length).equals(prefix)) {
    throw new Error("unexpected X25519 key encoding");
  }
  return Buffer.from(der.subarray(prefix.length));
}

export function x25519Shared(privateKey, publicKey) {
  const shared = diffieHellman({
    privateKey: createPrivateKey({ key: Buffer.concat([PKCS8_X25519, privateKey]), format: "der", type: "pkcs8" }),
    publicKey: createPublicKey({ key: Buffer.concat([SPKI_X25519, publicKey]), format: "der", type: "spki" }),
  });
  if (shared.every((byte) => byte === 0)) throw new Error("X25519 low-order public key");
  return shared;
}

/** The device key both sides agree from one X25519 exchange. */
export function agreedDeviceKey(shared, spk, cpk) {
  return hkdf(shared, sha256(spk, cpk), "zun-e2e-v1/device-key");
}

export function directionKeys(deviceKey, deviceId) {
  const salt = Buffer.from(deviceId, "utf8");
  return {
    c2s: hkdf(deviceKey, salt, "zun-e2e-v1/c2s"),
    s2c: hkdf(deviceKey, salt, "zun-e2e-v1/s2c"),
    auth: hkdf(deviceKey, salt, "zun-e2e-v1/auth"),
  };
}

export function helloMac(deviceKey, deviceId, nonce, appVersion) {
  const { auth } = directionKeys(deviceKey, deviceId);
  return createHmac("sha256", auth)
    .update(Buffer.from(HELLO_V2_LABEL, "utf8"))
    .update(Buffer.from(deviceId, "utf8"))
    .update(nonce)
    .update(Buffer.from(appVersion, "utf8"))
    .digest();
}

export function constantTimeEqual(a, b) {
  return a.length === b.length && timingSafeEqual(a, b);
}

function frameAad(deviceId, direction) {
  return Buffer.concat([Buffer.from(deviceId, "utf8"), Buffer.of(0), Buffer.from(direction), Buffer.of(0), Buffer.from(E2E_LABEL)]);
}

export function gcmSeal(key, nonce, plaintext, aad) {
  const cipher = createCipheriv("aes-256-gcm", key, nonce);
  cipher.setAAD(aad);
  return Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
}

export function gcmOpen(key, nonce, sealed, aad) {
  if (sealed.length < 16) throw new Error("Ciphertext is shorter than GCM tag");
  const decipher = createDecipheriv("aes-256-gcm", key, nonce);
  decipher.setAAD(aad);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

/** The sealed frame as it goes on the wire. */
export function envelopeOf(nonce, sealed) {
  return { t: "e", n: b64url(nonce), c: b64url(sealed) };
}

/** Seals frames of one direction: a random 4-byte prefix, then a 64-bit big-endian counter from 0. */
export class Sealer {
  constructor(key, deviceId, direction, prefix = randomBytes(4)) {
    this.key = Buffer.from(key);
    this.prefix = Buffer.from(prefix);
    this.aad = frameAad(deviceId, direction);
    this.counter = 0n;
  }

  nonceFor(counter, prefix = this.prefix) {
    const nonce = Buffer.alloc(12);
    prefix.copy(nonce, 0);
    nonce.writeBigUInt64BE(counter, 4);
    return nonce;
  }

  /** The next counter's nonce, taken for a frame sealed elsewhere. */
  takeNonce() {
    const nonce = this.nonceFor(this.counter);
    this.counter += 1n;
    return { key: this.key, nonce, aad: this.aad };
  }

  /**
   * The envelope of one frame; `options` lets a fault script pick another prefix or counter, or
   * flip bits (positions taken modulo the bit count of nonce, ciphertext and tag; each once).
   */
  seal(frame, options = {}) {
    const counter = options.counter ?? this.counter;
    if (options.counter === undefined) this.counter += 1n;
    const nonce = this.nonceFor(BigInt(counter), options.prefix ?? this.prefix);
    const text = typeof frame === "string" ? frame : JSON.stringify(frame);
    const sealed = gcmSeal(this.key, nonce, Buffer.from(text, "utf8"), this.aad);
    if (options.flipBits?.length) {
      const bytes = Buffer.concat([nonce, sealed]);
      for (const bit of new Set(options.flipBits.map((b) => Number(b) % (bytes.length * 8)))) {
        bytes[bit >> 3] ^= 1 << (bit & 7);
      }
      return envelopeOf(bytes.subarray(0, 12), bytes.subarray(12));
    }
    return envelopeOf(nonce, sealed);
  }
}

/** Opens the other side's envelopes with the same replay rules the client keeps. */
export class Opener {
  constructor(key, deviceId, direction) {
    this.key = Buffer.from(key);
    this.aad = frameAad(deviceId, direction);
    this.prefix = null;
    this.last = -1n;
  }

  open(envelope) {
    const keys = Object.keys(envelope);
    const cIsBytes = Buffer.isBuffer(envelope.c);
    if (envelope.t !== "e" || typeof envelope.n !== "string" || !(typeof envelope.c === "string" || cIsBytes) || keys.length !== 3) {
      throw new Error("Invalid encrypted envelope");
    }
    const nonce = b64urlDecode(envelope.n, 12);
    const sealed = cIsBytes ? b64urlDecodeBytes(envelope.c) : b64urlDecode(envelope.c);
    const prefix = nonce.subarray(0, 4);
    const counter = nonce.readBigUInt64BE(4);
    if (this.prefix === null && counter !== 0n) throw new ReplayFault("First E2E counter must be zero");
    if (this.prefix !== null && !constantTimeEqual(prefix, this.prefix)) {
      throw new ReplayFault("Nonce prefix changed within connection");
    }
    if (counter <= this.last) throw new ReplayFault("Replayed or rolled-back E2E counter");
    const plaintext = gcmOpen(this.key, nonce, sealed, this.aad);
    const frame = bulkFrameOfBytes(plaintext) ?? JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plaintext));
    if (typeof frame !== "object" || frame === null || Array.isArray(frame) || typeof frame.t !== "string") {
      throw new Error("Decrypted frame must be a typed JSON object");
    }
    this.prefix = Buffer.from(prefix);
    this.last = counter;
    return frame;
  }
}

/** The desktop QR login key: X25519, then HKDF-SHA-256 without salt under "zun-qr-login-v1|" and the room. */
export function qrLoginKey(privateKey, publicKey, room) {
  return hkdf(x25519Shared(privateKey, publicKey), Buffer.alloc(0), `zun-qr-login-v1|${room}`);
}
