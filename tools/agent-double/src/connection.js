// One client socket as the agent host sees it: the first plain frame (pair or
// hello), the switch to sealed frames, the welcome, and then every request.
import { randomBytes } from "node:crypto";
import {
  Opener,
  Sealer,
  agreedDeviceKey,
  b64url,
  b64urlDecode,
  constantTimeEqual,
  directionKeys,
  helloMac,
  x25519KeyPair,
  x25519Shared,
} from "./crypto.js";
import { envelopeOfBytes } from "./bulk.js";
import { sealAside } from "./sealAside.js";
import { handleRequest } from "./requests.js";
import { LiveSession } from "./live.js";

/** Plain frames an agent accepts on an encrypted link. */
const PLAIN_ALWAYS = new Set(["ping", "pong"]);

export class AgentConnection {
  /**
   * endpoint: { kind: "relay" | "direct" | "lan", secure, room?, send(text), close(code, reason) }
   */
  constructor(host, endpoint) {
    this.host = host;
    this.endpoint = endpoint;
    this.id = host.register(this);
    this.closed = false;
    this.authenticated = false;
    this.phase = "first";
    this.device = null;
    this.sealer = null;
    this.opener = null;
    this.lanPlaintext = false;
    this.pendingRekey = null;
    this.held = [];
    this.lastSealedText = null;
    // Writes in the order their counters were taken, behind frames still being sealed aside.
    this.outQueue = [];
    this.nextSealOverride = null;
    this.live = new LiveSession(this);
    this.timers = new Set();
    this.transfers = new Map();
    this.event("open", { kind: endpoint.kind, room: endpoint.room, secure: endpoint.secure });
  }

  describe() {
    return {
      id: this.id,
      kind: this.endpoint.kind,
      room: this.endpoint.room ?? null,
      secure: this.endpoint.secure,
      deviceId: this.device?.id ?? null,
      authenticated: this.authenticated,
      encrypted: this.sealer !== null && !this.lanPlaintext,
      lanPlaintext: this.lanPlaintext,
      closed: this.closed,
    };
  }

  event(name, details = {}) {
    this.host.log.add({ conn: this.id, dir: "event", t: name, frame: details });
  }

  later(ms, run) {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.closed) run();
    }, ms);
    this.timers.add(timer);
  }

  // ---- writing --------------------------------------------------------------

  writeText(text, entry) {
    if (this.closed) return;
    if (this.outQueue.length > 0) {
      this.outQueue.push({ text, entry });
      return;
    }
    this.deliver(text, entry);
  }

  /** Logs and writes, in the order the client reads: the last sealed frame written is the one a replay sends. */
  deliver(text, entry) {
    if (entry.sealed) this.lastSealedText = text;
    this.host.log.add({ conn: this.id, dir: "out", ...entry });
    this.endpoint.send(text);
  }

  /**
   * Sends a large frame sealed on the seal thread, so the double goes on reading meanwhile;
   * what is written after it waits for it. Resolves once it is written.
   */
  async sendAside(frame) {
    const plainOrHeld = this.sealer === null || this.lanPlaintext || this.pendingRekey || this.nextSealOverride;
    if (this.closed || this.host.faults.stall || plainOrHeld || PLAIN_ALWAYS.has(frame.t)) {
      this.send(frame);
      return;
    }
    const slot = { text: null, ready: false, entry: { t: frame.t, sealed: true, frame } };
    this.outQueue.push(slot);
    try {
      slot.text = await sealAside({ ...this.sealer.takeNonce(), frame });
    } finally {
      slot.ready = true;
      this.flushQueue();
    }
  }

  flushQueue() {
    while (this.outQueue.length > 0 && this.outQueue[0].ready !== false) {
      const { text, entry } = this.outQueue.shift();
      if (!this.closed && text !== null) this.deliver(text, entry);
    }
  }

  /** Writes a frame: sealed once encryption is on, unless plain is asked for or allowed. */
  send(frame, { plain = false } = {}) {
    if (this.closed) return;
    if (this.host.faults.stall) return;
    const sealed = !plain && this.sealer !== null && !this.lanPlaintext && !PLAIN_ALWAYS.has(frame.t);
    if (!sealed) {
      this.writeText(JSON.stringify(frame), { t: frame.t, sealed: false, frame });
      return;
    }
    if (this.pendingRekey) {
      // The client switches keys when it handles our rekey; nothing may follow under the old ones.
      this.held.push(frame);
      return;
    }
    const override = this.nextSealOverride;
    this.nextSealOverride = null;
    const envelope = this.sealer.seal(frame, override ?? {});
    const text = JSON.stringify(envelope);
    this.writeText(text, { t: frame.t, sealed: true, frame });
  }

  /**
   * One "document" frame of about `bytes` bytes (sealed unless `plain` or the
   * link is plain), as a hostile agent or relay sends; logged by its length
   * only, and not kept for a replay.
   */
  writeHuge(bytes, plain) {
    if (this.closed) return;
    const frame = { t: "document", id: `huge-${Date.now()}`, name: "huge.bin", mime: "application/octet-stream", data_b64: "A".repeat(Math.max(0, bytes - 100)) };
    const sealed = !plain && this.sealer !== null && !this.lanPlaintext;
    const text = JSON.stringify(sealed ? this.sealer.seal(frame, {}) : frame);
    this.host.log.add({ conn: this.id, dir: "out", t: "document", sealed, huge: text.length });
    this.endpoint.send(text);
  }

  close(code, reason) {
    if (this.closed) return;
    this.event("server_close", { code, reason });
    this.endpoint.close(code, reason);
  }

  // ---- reading --------------------------------------------------------------

  /** `message`: a text, or the bytes of a text message as the socket gave them. */
  receive(message) {
    if (this.closed) return;
    if (this.host.faults.stall) {
      this.host.log.add({ conn: this.id, dir: "in", t: "(stalled)", sealed: false, text: String(message) });
      return;
    }
    let frame;
    let sealed = false;
    const text = () => String(message);
    try {
      const outer = (typeof message === "string" ? null : envelopeOfBytes(message)) ?? JSON.parse(text());
      if (typeof outer !== "object" || outer === null || typeof outer.t !== "string") throw new Error("Invalid frame");
      if (outer.t === "e") {
        if (!this.opener) throw new Error("Encrypted frame before E2E setup");
        frame = this.opener.open(outer);
        sealed = true;
      } else {
        frame = outer;
      }
    } catch (failure) {
      this.host.log.add({ conn: this.id, dir: "in", t: "(refused)", sealed: false, text: text(), error: failure.message });
      this.refuse("bad_envelope", failure.message);
      return;
    }
    this.host.log.add({ conn: this.id, dir: "in", t: frame.t, sealed, frame });
    if (!sealed && this.opener && !this.lanPlaintext && !PLAIN_ALWAYS.has(frame.t)) {
      this.refuse("plaintext_refused", "Plaintext frame on E2E connection");
      return;
    }
    try {
      this.dispatch(frame);
    } catch (failure) {
      this.event("handler_error", { message: failure.message });
      this.send({ t: "error", code: "bad_request", message: failure.message });
    }
  }

  refuse(code, message) {
    this.send({ t: "error", code, message }, { plain: true });
    this.close(4003, "bad_frame");
  }

  dispatch(frame) {
    if (this.phase === "first") {
      if (frame.t === "pair") return this.pair(frame);
      if (frame.t === "hello") return this.hello(frame);
      return this.refuse("bad_request", "first frame must be pair or hello");
    }
    if (frame.t === "ping") return this.answerPing();
    if (frame.t === "pong") return undefined;
    if (frame.t === "rekey") return this.finishRekey(frame);
    if (!this.authenticated) return this.send({ t: "error", code: "not_authenticated", message: "welcome not sent" });
    if (frame.t.startsWith("live.")) return this.live.receive(frame);
    if (this.answerWithPlainError(frame)) return undefined;
    return handleRequest(this, frame);
  }

  /** An armed plain error takes the place of the answer to the next request of its type. */
  answerWithPlainError(frame) {
    const armed = this.host.faults.plainErrors.get(frame.t);
    if (!armed) return false;
    if (armed.count > 0) armed.count -= 1;
    if (armed.count === 0) this.host.faults.plainErrors.delete(frame.t);
    const error = { t: "error", code: armed.code, message: armed.message };
    if (frame.req !== undefined) error.req = frame.req;
    if (armed.withId && frame.id !== undefined) error.id = frame.id;
    this.send(error, { plain: true });
    // The request took the error's place: counted apart from answered ones.
    this.event("plain_error_sent", { t: frame.t, code: armed.code, id: frame.id ?? null });
    return true;
  }

  answerPing() {
    const faults = this.host.faults;
    if (faults.dropPongs !== 0) {
      if (faults.dropPongs > 0) faults.dropPongs -= 1;
      this.event("pong_dropped");
      return;
    }
    if (faults.pongDelayMs > 0) this.later(faults.pongDelayMs, () => this.send({ t: "pong" }));
    else this.send({ t: "pong" });
  }

  // ---- pairing and hello ------------------------------------------------------

  pair(frame) {
    const ticket = this.host.tickets.get(String(frame.ticket ?? "").trim().toUpperCase());
    if (!ticket || ticket.version !== frame.v) {
      this.send({ t: "error", code: "unauthorized", message: "unknown or used transfer code" });
      return;
    }
    const deviceId = `dev${randomBytes(6).toString("hex")}`;
    if (frame.v === 2) {
      const cpk = b64urlDecode(frame.cpk, 32);
      const spk = ticket.keys.publicKey;
      const deviceKey = agreedDeviceKey(x25519Shared(ticket.keys.privateKey, cpk), spk, cpk);
      this.bindDevice(this.host.addDevice({ deviceId, deviceKey: b64url(deviceKey), e2e: true, name: frame.device_name }));
      this.send({ t: "paired", device_id: deviceId, spk: b64url(spk), cpk: frame.cpk }, { plain: true });
      this.encryptWith(this.device.key);
    } else {
      this.bindDevice(this.host.addDevice({ deviceId, e2e: false, name: frame.device_name }));
      this.send({ t: "paired", device_id: deviceId, device_key: b64url(this.device.key) }, { plain: true });
    }
    this.host.tickets.delete(frame.ticket.trim().toUpperCase());
    this.welcome();
  }

  bindDevice(described) {
    this.device = this.host.devices.get(described.deviceId);
  }

  hello(frame) {
    if (frame.v === 2) return this.helloV2(frame);
    if (frame.v === 1) return this.helloV1(frame);
    return this.unauthorized("unsupported hello version");
  }

  helloV1(frame) {
    let key;
    try {
      key = b64urlDecode(frame.device_key, 32);
    } catch {
      return this.unauthorized("bad device key");
    }
    const device = this.host.deviceByKey(key);
    if (!device) return this.unauthorized("unknown device");
    this.device = device;
    if (frame.upgrade_e2e === true && this.host.script.e2eUpgrade) {
      device.e2e = true;
      this.encryptWith(device.key);
    }
    this.welcome();
  }

  helloV2(frame) {
    const device = this.host.devices.get(frame.device_id);
    if (!device) return this.unauthorized("unknown device");
    let nonce;
    let mac;
    try {
      nonce = b64urlDecode(frame.nonce_c, 16);
      mac = b64urlDecode(frame.mac, 32);
    } catch {
      return this.unauthorized("bad hello proof");
    }
    const expected = helloMac(device.key, device.id, nonce, String(frame.app_version ?? ""));
    if (!constantTimeEqual(mac, expected)) {
      // As a host that locks a device out after so many, it counts them.
      device.badMacs = (device.badMacs ?? 0) + 1;
      return this.unauthorized("bad hello proof");
    }
    this.device = device;
    this.encryptWith(device.key);
    const direct = this.endpoint.kind !== "relay" && this.endpoint.secure;
    this.lanPlaintextGranted = frame.lan_plaintext === true && direct && this.host.script.lanPlaintext;
    this.welcome();
  }

  unauthorized(message) {
    this.event("unauthorized", { message });
    if (this.host.script.refuseHello === "close") {
      // Some hosts give a hello they cannot verify no answer at all, only the end of the link.
      this.close(1008, "bad_hello");
      return;
    }
    this.send({ t: "error", code: "unauthorized", message }, { plain: true });
  }

  encryptWith(deviceKey) {
    const keys = directionKeys(deviceKey, this.device.id);
    this.sealer = new Sealer(keys.s2c, this.device.id, "s2c");
    this.opener = new Opener(keys.c2s, this.device.id, "c2s");
  }

  welcome() {
    this.phase = "open";
    if (this.host.faults.withholdWelcome) {
      this.event("welcome_withheld");
      return;
    }
    const script = this.host.script;
    const relays = this.host.endpoints.relays;
    const roomQuery = script.relayRooms ? `?room=dev-${this.device.id}` : "";
    const frame = {
      t: "welcome",
      device_id: this.device.id,
      agent_name: script.agentName,
      features: [...script.features],
      voice: script.voice,
      favorites: script.favorites,
      session_key: this.host.currentSession,
    };
    if (script.relayServer === "auto") {
      // With the room in it, so the client still reads it as a relay address.
      if (relays.length > 0) frame.relay_server = `${relays[0].url}${roomQuery}`;
    } else if (script.relayServer !== null) frame.relay_server = script.relayServer;
    frame.local_server = script.localServer === "auto" ? (this.host.endpoints.lan?.url ?? null) : script.localServer;
    frame.relays =
      script.relays === "auto"
        ? relays.map((relay) => ({ url: `${relay.url}${roomQuery}`, server_rtt_ms: script.relayRttMs }))
        : script.relays;
    frame.lan_plaintext = this.lanPlaintextGranted === true;
    this.device.lastSeen = Date.now() / 1000;
    // A granted plain link answers in plain from the welcome on.
    if (frame.lan_plaintext) this.lanPlaintext = true;
    this.send(frame, { plain: this.lanPlaintext });
    this.authenticated = true;
    this.event("authenticated", { deviceId: this.device.id, encrypted: this.sealer !== null && !this.lanPlaintext });
    if (script.picker) this.send({ t: "picker", ...script.picker });
    const closing = this.host.faults.closeAfterWelcome;
    // As a host enforcing a device limit may: the link is taken, then given up.
    if (closing) setTimeout(() => this.close(closing.code, closing.reason), closing.ms);
  }

  // ---- key change -------------------------------------------------------------

  startRekey() {
    if (!this.sealer || this.lanPlaintext) throw new Error("rekey needs an encrypted connection");
    if (this.pendingRekey) throw new Error("a rekey is already waiting for its answer");
    const keys = x25519KeyPair();
    this.send({ t: "rekey", spk: b64url(keys.publicKey) });
    this.pendingRekey = keys;
  }

  finishRekey(frame) {
    const keys = this.pendingRekey;
    if (!keys) return this.send({ t: "error", code: "bad_request", message: "unexpected rekey" });
    const cpk = b64urlDecode(frame.cpk, 32);
    const deviceKey = agreedDeviceKey(x25519Shared(keys.privateKey, cpk), keys.publicKey, cpk);
    this.device.key = deviceKey;
    this.device.e2e = true;
    this.pendingRekey = null;
    this.encryptWith(deviceKey);
    this.event("rekeyed", { deviceId: this.device.id });
    const victim = this.host.faults.killOnRekey;
    if (victim !== null) {
      // The client dies with its answer just taken: nothing more of it runs.
      this.host.faults.killOnRekey = null;
      try {
        process.kill(victim, "SIGKILL");
        this.event("killed", { pid: victim });
      } catch (failure) {
        this.event("kill_failed", { pid: victim, message: failure.message });
      }
    }
    for (const held of this.held.splice(0)) this.send(held);
    return undefined;
  }

  // ---- end ------------------------------------------------------------------

  onClosed(code, reason) {
    if (this.closed) return;
    this.closed = true;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.live.stopTimers();
    this.host.log.add({ conn: this.id, dir: "event", t: "close", frame: { code, reason } });
  }
}
