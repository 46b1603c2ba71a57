// Sealing and opening of frames in the encrypted envelope, with the nonce-order rules.
import { base64UrlEncode } from "./base64url";
import { bytesToHex, concatBytes, constantTimeEqual, isBytes, randomBytes, utf8Encode } from "./bytes";
import { frameAad, type Direction } from "./keys";
import { bulkFrameBytes, envelopeText, SealedEnvelope } from "./bulkFrame";
import { bulkSealer, type BulkSealer } from "./bulkSeal";
import { envelopeBytes, innerFrame, type EncryptedEnvelope, type TypedFrame } from "./envelopeShape";
import type { LargeFrameOpened } from "./largeFrame";
import { largeFrameOpeners, type LargeFrameOpener, type LargeFrameOpeners, type LargeFrameText } from "./largeFrameThread";
import { AES_GCM_NONCE_BYTES, AesGcmKey, sha256 } from "./primitives";

export type { EncryptedEnvelope, TypedFrame } from "./envelopeShape";

/** The nonce-order faults, told apart from other failures of an incoming envelope. */
export class ReplayError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ReplayError";
  }
}

const PREFIX_BYTES = 4;
const COUNTER_LIMIT = 1n << 64n;

/**
 * Nonce prefixes already used under one key and direction, for the life of the process. Direction
 * keys depend only on the device key and id, so without this a recorded session could be replayed
 * into a later connection (agent side), or two encryptors could share a nonce (our side).
 * Entries are keyed by a digest, never by the key itself.
 */
class PrefixRegistry {
  private readonly seen = new Map<string, Set<string>>();

  has(channel: string, prefix: Uint8Array): boolean {
    return this.seen.get(channel)?.has(bytesToHex(prefix)) ?? false;
  }

  add(channel: string, prefix: Uint8Array): void {
    let prefixes = this.seen.get(channel);
    if (!prefixes) {
      prefixes = new Set();
      this.seen.set(channel, prefixes);
    }
    prefixes.add(bytesToHex(prefix));
  }
}

const sentPrefixes = new PrefixRegistry();
const acceptedPrefixes = new PrefixRegistry();

function channelId(key: Uint8Array, aad: Uint8Array): string {
  return bytesToHex(sha256(concatBytes(key, aad)));
}

function checkKey(key: Uint8Array): void {
  if (!isBytes(key, 32)) throw new Error("AES-256-GCM key must be 32 bytes");
}

export class FrameEncryptor {
  private readonly cipher: AesGcmKey;
  private readonly bulk: BulkSealer;
  private readonly prefix: Uint8Array;
  private readonly aadBytes: Uint8Array;
  private counter = 0n;
  // The nonce of the frame being sealed, prefix in place: it is read only while sealing.
  private readonly nonce = new Uint8Array(AES_GCM_NONCE_BYTES);
  private readonly nonceCounter = new DataView(this.nonce.buffer, PREFIX_BYTES);

  /** Without a prefix a fresh random one is drawn; a prefix used before under this key is refused. */
  constructor(key: Uint8Array, deviceId: string, direction: Direction, prefix?: Uint8Array) {
    checkKey(key);
    if (prefix !== undefined && !isBytes(prefix, PREFIX_BYTES)) throw new Error("Nonce prefix must be 4 bytes");
    this.aadBytes = frameAad(deviceId, direction);
    this.cipher = new AesGcmKey(key);
    this.bulk = bulkSealer(key);
    const channel = channelId(key, this.aadBytes);
    if (prefix === undefined) {
      let drawn = randomBytes(PREFIX_BYTES);
      while (sentPrefixes.has(channel, drawn)) drawn = randomBytes(PREFIX_BYTES);
      this.prefix = drawn;
    } else {
      if (sentPrefixes.has(channel, prefix)) throw new Error("Nonce prefix already used under this key");
      this.prefix = prefix.slice();
    }
    sentPrefixes.add(channel, this.prefix);
    this.nonce.set(this.prefix);
  }

  /** The counter of the next frame to be sealed. */
  get nextCounter(): bigint {
    return this.counter;
  }

  encrypt(frame: TypedFrame): EncryptedEnvelope {
    this.takeCounter();
    const sealed = this.cipher.seal(this.nonce, utf8Encode(JSON.stringify(frame)), this.aadBytes);
    return { t: "e", n: base64UrlEncode(this.nonce), c: base64UrlEncode(sealed) };
  }

  /**
   * Seals a bulk frame (an upload chunk: `frame` and then `data` as its
   * base64 member) asynchronously and answers its envelope, whose text is
   * written where it goes on the wire. Its counter is taken now, so the
   * caller must write the envelopes in the order it asked for them.
   */
  encryptBulk(frame: TypedFrame, data: Uint8Array): Promise<SealedEnvelope> {
    try {
      this.takeCounter();
      const nonce = this.nonce.slice();
      // The frame's bytes are written only when the sealer starts, which copies them.
      return this.bulk.seal(nonce, () => bulkFrameBytes(frame, data), this.aadBytes).then((sealed) => new SealedEnvelope(nonce, sealed));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /**
   * As `encrypt`, sealed by the web engine (see `encryptBulk`) and answered
   * as the envelope's text: the same bytes, for a fraction of the library's
   * time per frame, which at a call's fifty frames a second is most of what
   * the call costs the page. The counter is taken now, as in `encryptBulk`.
   */
  encryptQueued(frame: TypedFrame): Promise<string> {
    try {
      this.takeCounter();
      const nonce = this.nonce.slice();
      return this.bulk.seal(nonce, utf8Encode(JSON.stringify(frame)), this.aadBytes).then((sealed) => envelopeText(nonce, sealed));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  private takeCounter(): void {
    if (this.counter >= COUNTER_LIMIT) throw new Error("E2E nonce counter exhausted");
    this.nonceCounter.setBigUint64(0, this.counter, false);
    // The counter moves even if sealing or sending fails later: a nonce is never offered twice.
    this.counter += 1n;
  }
}

/** A large frame being opened: `accept` checks its nonce and takes it, or refuses it. */
export interface LargeOpening {
  /** The frame inside; null for a text that is not sealed, or what such a frame holds when the page never had its text. */
  accept(): Promise<TypedFrame | NotSealedHeld | null>;
}

/** A held frame that is not a sealed envelope, parsed where its text is. */
export class NotSealedHeld {
  constructor(readonly parsed: unknown) {}
}

export class FrameDecryptor {
  private readonly cipher: AesGcmKey;
  private readonly key: Uint8Array;
  private large: LargeFrameOpener | null = null;
  // The large frames asked for so far: each is checked and accepted after the one before it.
  private largeTurn: Promise<unknown> = Promise.resolve();
  private readonly aadBytes: Uint8Array;
  private readonly channel: string;
  private prefix: Uint8Array | null = null;
  private lastCounter = -1n;

  constructor(
    key: Uint8Array,
    deviceId: string,
    direction: Direction,
    private readonly openers: LargeFrameOpeners = largeFrameOpeners,
  ) {
    checkKey(key);
    this.aadBytes = frameAad(deviceId, direction);
    this.cipher = new AesGcmKey(key);
    this.key = key.slice();
    this.channel = channelId(key, this.aadBytes);
  }

  /** Opens one envelope; a failure at any step leaves this decryptor exactly as it was. */
  decrypt(envelope: unknown): TypedFrame {
    const { nonce, sealed } = envelopeBytes(envelope);
    const { prefix, counter } = this.checkedNonce(nonce);
    return this.accept(innerFrame(this.cipher.open(nonce, sealed, this.aadBytes)), prefix, counter);
  }

  /**
   * The same for the text of a large frame, opened off the page's thread;
   * null when the text is not a sealed envelope (it is then read as a plain
   * frame). Large frames are checked and accepted in the order asked for,
   * one after another, whatever order they finish opening in; a frame opened
   * by `decrypt` meanwhile is checked when it comes, so a caller that mixes
   * the two waits for each large frame before the next frame.
   */
  openLarge(text: LargeFrameText): Promise<TypedFrame | NotSealedHeld | null> {
    return this.beginLarge(text).accept();
  }

  /**
   * Begins opening a large frame's text off the page's thread; it is checked
   * and accepted only once `accept` is called, in turn behind the large
   * frames accepted before it. A frame whose turn never comes (its socket
   * went) is simply let go.
   */
  beginLarge(text: LargeFrameText): LargeOpening {
    this.large ??= this.openers(this.key, this.aadBytes);
    const opened = this.large.open(text);
    opened.catch(() => undefined);
    return {
      accept: () => {
        const accepted = this.largeTurn.then(() => opened).then((result) => this.acceptOpened(result));
        this.largeTurn = accepted.catch(() => undefined);
        return accepted;
      },
    };
  }

  /** The key is no longer used: the thread that opens large frames forgets it. */
  release(): void {
    this.large?.release();
    this.large = null;
  }

  private acceptOpened(opened: LargeFrameOpened): TypedFrame | NotSealedHeld | null {
    if (opened.kind === "notSealed") return "parsed" in opened ? new NotSealedHeld(opened.parsed) : null;
    if (opened.kind === "refused") {
      // A nonce out of order is the reason given first, as when `decrypt` opens an envelope.
      if (opened.nonce !== undefined) this.checkedNonce(opened.nonce);
      throw new Error(opened.reason);
    }
    const { prefix, counter } = this.checkedNonce(opened.nonce);
    return this.accept(opened.frame, prefix, counter);
  }

  private checkedNonce(nonce: Uint8Array): { prefix: Uint8Array; counter: bigint } {
    const prefix = nonce.subarray(0, PREFIX_BYTES);
    const counter = new DataView(nonce.buffer, nonce.byteOffset).getBigUint64(PREFIX_BYTES, false);
    if (this.prefix === null) {
      if (counter !== 0n) throw new ReplayError("First E2E counter must be zero");
      if (acceptedPrefixes.has(this.channel, prefix)) {
        throw new ReplayError("Nonce prefix was already used by an earlier connection");
      }
    } else if (!constantTimeEqual(this.prefix, prefix)) {
      throw new ReplayError("Nonce prefix changed within connection");
    }
    if (counter <= this.lastCounter) throw new ReplayError("Replayed or rolled-back E2E counter");
    return { prefix, counter };
  }

  private accept(frame: TypedFrame, prefix: Uint8Array, counter: bigint): TypedFrame {
    if (this.prefix === null) {
      this.prefix = prefix.slice();
      acceptedPrefixes.add(this.channel, this.prefix);
    }
    this.lastCounter = counter;
    return frame;
  }
}
