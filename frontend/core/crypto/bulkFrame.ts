// The plaintext of a bulk frame (an upload chunk) and the text of its
// envelope, written into buffers kept for the next frame instead of built
// from fresh strings: at 20 MB/s every fresh copy of a chunk is another
// 20 MB/s for the web engine to collect, and its memory grows with that
// rate. Base64 needs no escaping, so the bytes are the JSON the stringifier
// would write.
import { writeBase64Url } from "./base64url";
import { utf8Encode } from "./bytes";
import type { TypedFrame } from "./envelope";

const BULK_MEMBER = "data_b64";
// One pass, no backtracking, at any length.
const NOT_BASE64 = /[^A-Za-z0-9+/=]/;
const ENCODER = new TextEncoder();
const ASCII = new TextDecoder();
const ENVELOPE_HEAD = ENCODER.encode('{"t":"e","n":"');
const ENVELOPE_MIDDLE = ENCODER.encode('","c":"');
const FRAME_END = ENCODER.encode('"}');

/** One buffer per use, grown to the largest frame seen; its bytes last until the next write. */
class ReusedBuffer {
  private bytes = new Uint8Array(0);

  take(size: number): Uint8Array {
    if (this.bytes.length < size) this.bytes = new Uint8Array(size);
    return this.bytes;
  }
}

const plaintexts = new ReusedBuffer();
const envelopes = new ReusedBuffer();

/**
 * UTF-8 JSON of `frame`, its base64 member last. The bytes may sit in a
 * buffer the next bulk frame writes over: use them before anything else runs.
 */
export function bulkFrameBytes(frame: TypedFrame): Uint8Array {
  const data = frame[BULK_MEMBER];
  if (typeof data !== "string" || NOT_BASE64.test(data)) return utf8Encode(JSON.stringify(frame));
  const rest: Record<string, unknown> = { ...frame };
  delete rest[BULK_MEMBER];
  const head = utf8Encode(JSON.stringify(rest));
  const opening = ENCODER.encode(`${head.length > 2 ? "," : ""}"${BULK_MEMBER}":"`);
  const size = head.length - 1 + opening.length + data.length + FRAME_END.length;
  const bytes = plaintexts.take(size);
  bytes.set(head.subarray(0, head.length - 1));
  bytes.set(opening, head.length - 1);
  const at = head.length - 1 + opening.length;
  ENCODER.encodeInto(data, bytes.subarray(at, at + data.length));
  bytes.set(FRAME_END, at + data.length);
  return bytes.subarray(0, size);
}

const base64UrlLength = (bytes: number) => Math.ceil((bytes * 4) / 3);

/** The JSON text of the envelope {t: "e", n, c}, as JSON.stringify writes it. */
export function envelopeText(nonce: Uint8Array, sealed: Uint8Array): string {
  const size =
    ENVELOPE_HEAD.length + base64UrlLength(nonce.length) + ENVELOPE_MIDDLE.length + base64UrlLength(sealed.length) + FRAME_END.length;
  const bytes = envelopes.take(size);
  bytes.set(ENVELOPE_HEAD);
  let at = writeBase64Url(nonce, bytes, ENVELOPE_HEAD.length);
  bytes.set(ENVELOPE_MIDDLE, at);
  at = writeBase64Url(sealed, bytes, at + ENVELOPE_MIDDLE.length);
  bytes.set(FRAME_END, at);
  return ASCII.decode(bytes.subarray(0, at + FRAME_END.length));
}
