// The agent host's state: paired devices, pairing tickets, the script that
// shapes its answers, armed faults, sessions, archive files and uploads.
import { createHash, randomBytes } from "node:crypto";
import { b64url, x25519KeyPair } from "./crypto.js";
import { FrameLog } from "./log.js";

export const DEFAULT_FEATURES = [
  "e2e",
  "history",
  "live_v1",
  "archive_get",
  "archive_list_v1",
  "background_media_v1",
  "background_capability_v1",
  "picker_result_v1",
  "outbox_v1",
];

// The client's ticket alphabet: no I, L, O, 0 or 1, which read alike. A code with any of them
// is refused by the client before it reaches the agent.
const CODE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// node:crypto takes at most 2^31 - 1 bytes in one update; a file of 2 GiB goes in pieces.
const HASH_PIECE = 1 << 30;

/** The SHA-256 of bytes of any length a Buffer holds, as lower-case hex. */
export function sha256Hex(data) {
  const hash = createHash("sha256");
  for (let at = 0; at < data.length; at += HASH_PIECE) hash.update(data.subarray(at, at + HASH_PIECE));
  return hash.digest("hex");
}

function transferCode() {
  const bytes = randomBytes(8);
  return Array.from(bytes, (byte) => CODE_ALPHABET[byte % CODE_ALPHABET.length]).join("");
}

export function defaultScript() {
  return {
    agentName: "Double Agent",
    features: [...DEFAULT_FEATURES],
    voice: null,
    favorites: [],
    /** "auto": the first relay; null leaves it out; a text is sent as it is. */
    relayServer: "auto",
    /** "auto": the LAN endpoint; null sends null. */
    localServer: "auto",
    /** "auto": every relay with the device's room; a list is sent as it is. */
    relays: "auto",
    /** false: "auto" relay addresses go without the device's room, as a relay reached by its IP address names them. */
    relayRooms: true,
    relayRttMs: null,
    /** Grant plain frames to a hello that asks for them on a direct wss:// endpoint. */
    lanPlaintext: true,
    /** How a hello with an unknown device or a bad proof is refused: "error" (a plain "unauthorized") or "close" (1008). */
    refuseHello: "error",
    /** Switch encryption on for a version-1 hello that asks for it. */
    e2eUpgrade: true,
    /** How a client "msg" is answered: "echo", "none", or "text" (with replyText). */
    reply: "echo",
    replyText: "",
    replyTyping: true,
    replyDraft: false,
    backgroundAvailable: true,
    processes: [],
    cronjobs: [],
    /** A model picker sent right after the welcome: {kind: "model", id, providers}. */
    picker: null,
    live: { autoReady: true, conversationId: "conv-1", model: "double-voice", closeOnStop: true },
  };
}

export class AgentHost {
  constructor() {
    this.log = new FrameLog();
    this.devices = new Map();
    this.tickets = new Map();
    this.connections = new Map();
    this.nextConnection = 1;
    this.archive = new Map();
    this.archivedCount = 0;
    this.uploads = new Map();
    this.endpoints = { relays: [], direct: null, lan: null };
    // The host's one X25519 key for as long as it runs: every version-2 link
    // carries it, so links to this host name the same agent.
    this.hostKeys = x25519KeyPair();
    this.reset();
  }

  reset() {
    this.script = defaultScript();
    this.faults = {
      dropPongs: 0,
      pongDelayMs: 0,
      stall: false,
      withholdWelcome: false,
      /** Every link is closed this long after its welcome, with this code: {ms, code, reason}, or null. */
      closeAfterWelcome: null,
      badUpload: false,
      /** How many coming requests for an older history page go unanswered. */
      ignoreOlderHistory: 0,
      /** How many coming messages are kept and answered without their ack, as if the ack were lost on the way. */
      dropAcks: 0,
      roomTaken: new Map(),
      /** A process killed the moment a client's key change answer has been taken. */
      killOnRekey: null,
      /** request type → {code, message, count}: answered with a plain error naming its req instead. */
      plainErrors: new Map(),
      /** The local-network endpoint refuses every socket. */
      lanDown: false,
      /** Client sockets are read at this many bytes a second (0: as fast as they come). */
      readBytesPerSecond: 0,
    };
    this.sessions = new Map([["main", { key: "main", title: "Основной", messages: [] }]]);
    this.currentSession = "main";
    this.channels = { send_approval_mode: "chat", channels: [] };
    this.receivedMessageIds = new Set();
  }

  setScript(patch) {
    for (const [key, value] of Object.entries(patch ?? {})) {
      if (key === "live") this.script.live = { ...this.script.live, ...value };
      else if (Object.hasOwn(this.script, key)) this.script[key] = value;
      else throw new Error(`unknown script key: ${key}`);
    }
    return this.script;
  }

  /** A pairing ticket: version 1 hands over the device key, version 2 agrees it by X25519. */
  addTicket({ version = 2, code } = {}) {
    const ticket = (code ?? transferCode()).trim().toUpperCase();
    const keys = version === 2 ? this.hostKeys : null;
    this.tickets.set(ticket, { version, keys });
    return { code: ticket, version, spk: keys ? b64url(keys.publicKey) : undefined };
  }

  /** A device paired before the test, so a test can start at the hello. */
  addDevice({ deviceId, deviceKey, e2e = true, name = "Zun Desktop" } = {}) {
    const id = deviceId ?? `dev${randomBytes(6).toString("hex")}`;
    const key = deviceKey ? Buffer.from(deviceKey, "base64url") : randomBytes(32);
    if (key.length !== 32) throw new Error("deviceKey must be 32 bytes of base64url");
    const device = { id, key, e2e, name, pairedAt: Date.now() / 1000, lastSeen: Date.now() / 1000 };
    this.devices.set(id, device);
    return this.describeDevice(device);
  }

  describeDevice(device) {
    return { deviceId: device.id, deviceKey: b64url(device.key), e2e: device.e2e, name: device.name, badMacs: device.badMacs ?? 0 };
  }

  deviceByKey(key) {
    for (const device of this.devices.values()) if (device.key.equals(key)) return device;
    return null;
  }

  /** An archived file for "file_get": content as base64, or a size for generated bytes. */
  addArchiveFile({ dataBase64, size, ...entry } = {}) {
    const data = dataBase64 !== undefined ? Buffer.from(dataBase64, "base64") : Buffer.alloc(size ?? 0, 0x5a);
    return this.keepArchiveFile({ ...entry, data });
  }

  /** An archived file from its bytes; `sha256` when it was already taken as they came. */
  keepArchiveFile({ id, name = "file.bin", mime = "application/octet-stream", data, sha256, chunkSize = 262_144, badDigest = false, error, sessionKey = "main", stallAfterChunks, role = "assistant" }) {
    if (!/^[A-Za-z0-9_-]{1,128}$/.test(id ?? "")) throw new Error("archive id must match ^[A-Za-z0-9_-]{1,128}$");
    const entry = {
      id,
      name,
      mime,
      data,
      chunkSize,
      badDigest,
      error,
      sessionKey,
      stallAfterChunks,
      role,
      sha256: sha256 ?? sha256Hex(data),
      createdTs: Date.now() / 1000,
    };
    this.archive.set(id, entry);
    return { id, size: data.length, sha256: entry.sha256 };
  }

  /**
   * Keeps a file that went through the conversation in the archive, as an agent host does
   * with every file it receives or sends, and answers its entry for a history row.
   */
  archiveAttachment({ id, name, mime, data, sha256, kind, voice, durationMs, role = "assistant" }) {
    const archiveId = id ?? `att-${++this.archivedCount}`;
    // Listed under the session and the side of the conversation it went through.
    this.keepArchiveFile({ id: archiveId, name, mime, data, sha256, sessionKey: this.currentSession, role });
    const entry = { id: archiveId, kind, name, mime, size: data.length, archived: true, available: true };
    if (voice) entry.voice = true;
    if (durationMs !== undefined) entry.duration_ms = durationMs;
    return entry;
  }

  session(key) {
    const sessionKey = key ?? this.currentSession;
    let session = this.sessions.get(sessionKey);
    if (!session) {
      session = { key: sessionKey, title: sessionKey, messages: [] };
      this.sessions.set(sessionKey, session);
    }
    return session;
  }

  register(connection) {
    const id = `c${this.nextConnection++}`;
    this.connections.set(id, connection);
    return id;
  }

  /** The connections a control call acts on: one by id, "all", or the newest open one. */
  targets(conn) {
    const open = [...this.connections.values()].filter((c) => !c.closed);
    if (conn === "all") return open;
    if (conn) {
      const one = this.connections.get(conn);
      if (!one || one.closed) throw new Error(`no open connection ${conn}`);
      return [one];
    }
    const authenticated = open.filter((c) => c.authenticated);
    const newest = (authenticated.length ? authenticated : open).at(-1);
    if (!newest) throw new Error("no open connection");
    return [newest];
  }

  describeConnections() {
    return [...this.connections.values()].map((c) => c.describe());
  }
}
