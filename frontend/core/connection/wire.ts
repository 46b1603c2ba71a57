// The wire layer of one socket: its frame keys, which frames may travel
// without the encrypted envelope, and turning message text into frames.
import {
  FrameDecryptor,
  FrameEncryptor,
  checkFrame,
  deriveDirectionKeys,
  encodeFrame,
  isRelayUrl,
  NotSealedHeld,
  parseHeldFrame,
  type LargeFrameText,
  type SealedEnvelope,
  type LargeOpening,
} from "./deps";
import { bytesToBase64 } from "../base64";
import { HELD_FRAME_CHARS } from "./threadSocketProtocol";
import type { Frame } from "./types";

/**
 * Frames that may come plain even on an encrypted link. An agent that cannot
 * open our hello can only answer it in plain; a plain error after the welcome
 * is taken too, but as anyone on the path could have written it, the
 * connection acts on it only as far as an unverified error may go.
 */
const PLAIN_ALWAYS = new Set(["ping", "pong", "paired", "error"]);
/** Frames the client itself writes plain on an encrypted link. */
const PLAIN_OUTGOING = new Set(["ping", "pong"]);

export interface WireContext {
  /** Address of the current socket. */
  address: string;
  authenticated: boolean;
  /**
   * A version-2 pairing socket whose keys come with the agent's "paired":
   * until then only the frames allowed plain on a sealed link are taken.
   */
  keysPending?: boolean;
}

/** A large frame whose opening began as it arrived, and the keys it began under. */
export interface BegunBulk {
  decryptor: FrameDecryptor;
  opening: LargeOpening;
}

/** Frames at least this long are opened off the page's thread. */
export const BULK_FRAME_CHARS = HELD_FRAME_CHARS;

export class WireProtection {
  encryptor: FrameEncryptor | null = null;
  decryptor: FrameDecryptor | null = null;
  activeDeviceKey: Uint8Array | null = null;
  activeDeviceId = "";
  /** Plain frames asked for by the hello and, after the welcome, granted. */
  lanPlaintext = false;
  /** A version-1 hello asked the agent to switch encryption on. */
  pendingLegacyUpgrade = false;
  lastFrameEncrypted = false;

  /** Fresh keys for one socket (or one key change): new prefix, counters from 0. */
  activate(deviceKey: Uint8Array, deviceId: string): void {
    const keys = deriveDirectionKeys(deviceKey, deviceId);
    this.decryptor?.release();
    // The encryptor draws its own random prefix, never one used before under this key.
    this.encryptor = new FrameEncryptor(keys.c2s, deviceId, "c2s");
    this.decryptor = new FrameDecryptor(keys.s2c, deviceId, "s2c");
    this.activeDeviceKey = deviceKey.slice();
    this.activeDeviceId = deviceId;
  }

  /** Drops the encryptors only, keeping the rest of the socket's wire state. */
  switchOff(): void {
    this.decryptor?.release();
    this.encryptor = null;
    this.decryptor = null;
    this.activeDeviceKey = null;
    this.activeDeviceId = "";
  }

  clear(): void {
    this.switchOff();
    this.lanPlaintext = false;
    this.lastFrameEncrypted = false;
    this.pendingLegacyUpgrade = false;
  }

  /** Plain local-network frames in force on this socket. */
  plainInForce(context: WireContext): boolean {
    return this.lanPlaintext && context.authenticated && !isRelayUrl(context.address);
  }

  /**
   * Begins opening a large frame as it arrives, under the keys in force now,
   * so the thread works on it while the frames before it are handled; null
   * for a frame that is not opened off the page's thread.
   */
  beginBulk(text: LargeFrameText): BegunBulk | null {
    if (text.length < BULK_FRAME_CHARS || this.decryptor === null) return null;
    return { decryptor: this.decryptor, opening: this.decryptor.beginLarge(text) };
  }

  /**
   * As `decode`, but a large sealed frame (a picture, a file) is opened off
   * the page's thread while the page goes on, or taken from where `beginBulk`
   * began it; frames are accepted one at a time, in the order this is called.
   */
  async decodeBulk(text: LargeFrameText, context: WireContext, begun: BegunBulk | null = null): Promise<Frame> {
    if (text.length < BULK_FRAME_CHARS || this.decryptor === null) return this.decodeWherever(text, context);
    // Begun under other keys (a key change came between): opened again under the ones in force.
    const opening = begun !== null && begun.decryptor === this.decryptor ? begun.opening : this.decryptor.beginLarge(text);
    const inner = (await opening.accept()) as Frame | NotSealedHeld | null;
    if (inner instanceof NotSealedHeld) return this.decodeParsed(inner.parsed, context);
    if (inner === null) return this.decodeWherever(text, context);
    this.lastFrameEncrypted = true;
    return checkFrame(inner) as Frame;
  }

  /** As `decode`, for a text the page holds or one the connection thread holds and parses. */
  private async decodeWherever(text: LargeFrameText, context: WireContext): Promise<Frame> {
    if (typeof text === "string") return this.decode(text, context);
    const opened = await parseHeldFrame(text);
    if (opened.kind !== "notSealed") throw new Error(opened.kind === "refused" ? opened.reason : "Invalid Zun frame");
    return this.decodeParsed(opened.parsed, context);
  }

  decode(text: string, context: WireContext): Frame {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new Error("Invalid Zun frame");
    }
    return this.decodeParsed(parsed, context);
  }

  private decodeParsed(parsed: unknown, context: WireContext): Frame {
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed) || !("t" in parsed)) {
      throw new Error("Invalid Zun frame");
    }
    if ((parsed as Frame).t === "e") {
      if (!this.decryptor) throw new Error("Encrypted frame before E2E setup");
      const inner = this.decryptor.decrypt(parsed) as Frame;
      this.lastFrameEncrypted = true;
      return checkFrame(inner) as Frame;
    }
    this.lastFrameEncrypted = false;
    const frame = checkFrame(parsed) as Frame;
    if ((this.decryptor || context.keysPending === true) && !this.plainAccepted(frame, context)) {
      throw new Error("Plaintext frame on E2E connection");
    }
    return frame;
  }

  private plainAccepted(frame: Frame, context: WireContext): boolean {
    if (PLAIN_ALWAYS.has(frame.t)) return true;
    if (this.lanPlaintext && !isRelayUrl(context.address)) {
      if (context.authenticated) return true;
      if (frame.t === "welcome" && frame.lan_plaintext === true) return true;
    }
    return this.pendingLegacyUpgrade && frame.t === "welcome";
  }

  /** Whether a frame goes out unsealed: plain frames are in force, or it is of a kind always sent plain. */
  private leavesPlain(frame: Frame, context: WireContext): boolean {
    return this.plainInForce(context) || PLAIN_OUTGOING.has(frame.t);
  }

  /** The text to write for a frame: sealed unless plain frames are allowed. */
  protect(frame: Frame, context: WireContext): string {
    if (this.leavesPlain(frame, context) || !this.encryptor) {
      return encodeFrame(frame);
    }
    return encodeFrame(this.encryptor.encrypt(frame) as unknown as Frame);
  }

  /**
   * As `protect`, sealed by the web engine: the text settles later, and
   * texts must be written in the order they were asked for. Plain frames are
   * ready at once.
   */
  protectQueued(frame: Frame, context: WireContext): Promise<string> {
    if (this.leavesPlain(frame, context) || !this.encryptor) {
      return Promise.resolve(encodeFrame(frame));
    }
    return this.encryptor.encryptQueued(frame);
  }

  /**
   * As `protect`, for a bulk frame (`frame`, then `data` as its base64 member
   * `data_b64`) sealed off the page's thread, as the envelope itself when
   * sealed: its counter is taken now, so they must be written in the order
   * they were asked for.
   */
  protectBulk(frame: Frame, data: Uint8Array, context: WireContext): Promise<string | SealedEnvelope> {
    if (this.leavesPlain(frame, context) || !this.encryptor) {
      return Promise.resolve(encodeFrame({ ...frame, data_b64: bytesToBase64(data) }));
    }
    return this.encryptor.encryptBulk(frame, data);
  }
}
