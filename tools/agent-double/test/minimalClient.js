// A minimal desktop-side client for the double's own tests, written on
// node:crypto without the double's crypto module, so that two independent
// implementations of the protocol meet.
import * as nodeCrypto from "node:crypto";
import WebSocket from "ws";

const enc = (text) => Buffer.from(text, "utf8");

export function b64u(bytes) {
  return Buffer.from(bytes).toString("base64url");
}

export function unb64u(text) {
  return Buffer.from(text, "base64url");
}

export function keyPair() {
  const { publicKey, privateKey } = nodeCrypto.generateKeyPairSync("x25519");
  return { publicKey, privateKey, raw: unb64u(publicKey.export({ format: "jwk" }).x) };
}

export function sharedSecret(pair, peerRaw) {
  const peer = nodeCrypto.createPublicKey({ key: { kty: "OKP", crv: "X25519", x: b64u(peerRaw) }, format: "jwk" });
  return nodeCrypto.diffieHellman({ privateKey: pair.privateKey, publicKey: peer });
}

export function labeledKey(ikm, salt, label) {
  return Buffer.from(nodeCrypto.hkdfSync("sha256", ikm, salt, enc(label), 32));
}

export function deviceKeyFrom(shared, spk, cpk) {
  const salt = nodeCrypto.createHash("sha256").update(Buffer.concat([spk, cpk])).digest();
  return labeledKey(shared, salt, "zun-e2e-v1/device-key");
}

function keysFor(deviceKey, deviceId) {
  const salt = enc(deviceId);
  return {
    c2s: labeledKey(deviceKey, salt, "zun-e2e-v1/c2s"),
    s2c: labeledKey(deviceKey, salt, "zun-e2e-v1/s2c"),
    auth: labeledKey(deviceKey, salt, "zun-e2e-v1/auth"),
  };
}

function aadOf(deviceId, direction) {
  return Buffer.concat([enc(deviceId), Buffer.from([0]), enc(direction), Buffer.from([0]), enc("zun-e2e-v1")]);
}

export function helloV2(deviceId, deviceKey, { appVersion = "1.0.0-desktop", lanPlaintext = false, tamper = false } = {}) {
  const nonce = nodeCrypto.randomBytes(16);
  const mac = nodeCrypto
    .createHmac("sha256", keysFor(deviceKey, deviceId).auth)
    .update(Buffer.concat([enc("zun-hello-v2"), enc(deviceId), nonce, enc(appVersion)]))
    .digest();
  if (tamper) mac[0] ^= 1;
  const frame = { t: "hello", v: 2, device_id: deviceId, nonce_c: b64u(nonce), mac: b64u(mac), device_name: "Test", app_version: appVersion };
  if (lanPlaintext) frame.lan_plaintext = true;
  return frame;
}

export class TestClient {
  constructor(url, options = {}) {
    this.url = url;
    this.options = options;
    this.inbox = [];
    this.waiting = [];
    this.closeInfo = null;
    this.keys = null;
    this.lanPlain = false;
  }

  open() {
    this.socket = new WebSocket(this.url, { rejectUnauthorized: false, ...this.options });
    this.socket.on("message", (data) => this.arrive(String(data)));
    this.closed = new Promise((resolve) => {
      this.socket.on("close", (code, reason) => {
        this.closeInfo = { code, reason: String(reason) };
        resolve(this.closeInfo);
        this.flushWaiters();
      });
    });
    return new Promise((resolve, reject) => {
      this.socket.once("open", resolve);
      this.socket.once("error", reject);
    });
  }

  /** Encryption on for this device key and id: c2s out, s2c in, like the desktop. */
  encrypt(deviceKey, deviceId) {
    const keys = keysFor(deviceKey, deviceId);
    this.deviceId = deviceId;
    this.keys = { out: keys.c2s, in: keys.s2c, prefix: nodeCrypto.randomBytes(4), counter: 0n, peerPrefix: null, peerLast: -1n };
  }

  seal(frame) {
    const nonce = Buffer.concat([this.keys.prefix, Buffer.alloc(8)]);
    nonce.writeBigUInt64BE(this.keys.counter++, 4);
    const cipher = nodeCrypto.createCipheriv("aes-256-gcm", this.keys.out, nonce);
    cipher.setAAD(aadOf(this.deviceId, "c2s"));
    const body = Buffer.concat([cipher.update(enc(JSON.stringify(frame))), cipher.final(), cipher.getAuthTag()]);
    return { t: "e", n: b64u(nonce), c: b64u(body) };
  }

  /** Opens an agent envelope, keeping the same order rules as the desktop. */
  unseal(envelope) {
    const nonce = unb64u(envelope.n);
    const body = unb64u(envelope.c);
    const prefix = nonce.subarray(0, 4);
    const counter = nonce.readBigUInt64BE(4);
    if (this.keys.peerPrefix === null && counter !== 0n) throw new Error("First E2E counter must be zero");
    if (this.keys.peerPrefix !== null && !prefix.equals(this.keys.peerPrefix)) throw new Error("Nonce prefix changed within connection");
    if (counter <= this.keys.peerLast) throw new Error("Replayed or rolled-back E2E counter");
    const decipher = nodeCrypto.createDecipheriv("aes-256-gcm", this.keys.in, nonce);
    decipher.setAAD(aadOf(this.deviceId, "s2c"));
    decipher.setAuthTag(body.subarray(body.length - 16));
    const plain = Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]);
    this.keys.peerPrefix = Buffer.from(prefix);
    this.keys.peerLast = counter;
    return JSON.parse(plain.toString("utf8"));
  }

  arrive(text) {
    const outer = JSON.parse(text);
    let entry;
    if (outer.t === "e") {
      try {
        entry = { frame: this.unseal(outer), sealed: true, text };
      } catch (failure) {
        entry = { frame: null, sealed: true, text, error: failure.message };
      }
    } else {
      entry = { frame: outer, sealed: false, text };
    }
    this.inbox.push(entry);
    this.flushWaiters();
  }

  flushWaiters() {
    for (const waiter of [...this.waiting]) waiter();
  }

  send(frame, { plain = false } = {}) {
    const sealed = !plain && this.keys && !this.lanPlain && frame.t !== "ping" && frame.t !== "pong";
    this.socket.send(JSON.stringify(sealed ? this.seal(frame) : frame));
  }

  sendText(text) {
    this.socket.send(text);
  }

  /** The next received entry that matches (a frame type or a predicate); removes it from the inbox. */
  next(match, timeoutMs = 3000) {
    const test = typeof match === "string" ? (entry) => entry.frame?.t === match : match;
    return new Promise((resolve, reject) => {
      const check = () => {
        const index = this.inbox.findIndex(test);
        if (index >= 0) {
          done();
          resolve(this.inbox.splice(index, 1)[0]);
        } else if (this.closeInfo) {
          done();
          reject(new Error(`closed ${JSON.stringify(this.closeInfo)} while waiting`));
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`timed out waiting; inbox: ${this.inbox.map((e) => e.frame?.t ?? e.error).join(",")}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiting = this.waiting.filter((w) => w !== check);
      };
      this.waiting.push(check);
      check();
    });
  }

  close() {
    this.socket.close();
    return this.closed;
  }
}

export function relayUrl(base, room, role = "frontend") {
  return `${base}?role=${role}&room=${encodeURIComponent(room)}`;
}
