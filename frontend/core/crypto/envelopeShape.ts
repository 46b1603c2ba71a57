// What an incoming envelope must look like, and what must come out of it:
// the steps of opening one that need no key and no nonce order, shared by
// the page and the thread that opens large frames.
import { base64UrlDecode } from "./base64url";
import { utf8DecodeStrict } from "./bytes";
import { AES_GCM_NONCE_BYTES, AES_GCM_TAG_BYTES } from "./primitives";

export interface EncryptedEnvelope {
  t: "e";
  n: string;
  c: string;
}

/** A frame as sealed and opened here: a JSON object with a text member `t`. */
export type TypedFrame = { t: string } & Record<string, unknown>;

export function isEnvelope(value: unknown): value is EncryptedEnvelope {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return (
    Object.keys(record).length === 3 &&
    Object.hasOwn(record, "t") &&
    Object.hasOwn(record, "n") &&
    Object.hasOwn(record, "c") &&
    record.t === "e" &&
    typeof record.n === "string" &&
    typeof record.c === "string"
  );
}

function isTypedFrame(value: unknown): value is TypedFrame {
  return (
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    typeof (value as Record<string, unknown>).t === "string"
  );
}

/** The envelope's nonce and sealed bytes (ciphertext and tag); throws on any fault of its form. */
export function envelopeBytes(envelope: unknown): { nonce: Uint8Array; sealed: Uint8Array } {
  if (!isEnvelope(envelope)) throw new Error("Invalid encrypted envelope");
  const nonce = base64UrlDecode(envelope.n, AES_GCM_NONCE_BYTES);
  const sealed = base64UrlDecode(envelope.c);
  if (sealed.length < AES_GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
  return { nonce, sealed };
}

/** The frame an authentic plaintext holds: strict UTF-8 of a JSON object with a text `t`. */
export function innerFrame(plaintext: Uint8Array): TypedFrame {
  return typedFrameText(utf8DecodeStrict(plaintext));
}

/** The frame a decoded plaintext holds: a JSON object with a text `t`. */
export function typedFrameText(text: string): TypedFrame {
  const frame: unknown = JSON.parse(text);
  if (!isTypedFrame(frame)) throw new Error("Decrypted frame must be a typed JSON object");
  return frame;
}
