// The plaintext of a bulk frame (an upload chunk) and the text of its
// envelope, written into buffers kept for the next frame instead of built
// from fresh strings: at upload speed every fresh copy of a chunk is more
// garbage a second, and the web process's size follows that rate. Base64
// needs no escaping, so the bytes are the JSON the stringifier would write.
import { writeBase64, writeBase64Url } from "./base64url";
import { BULK_MEMBER_KEY } from "./bulkMember";
import { releaseBytes, utf8Encode } from "./bytes";

const ASCII = new TextDecoder();
const ENVELOPE_HEAD = utf8Encode('{"t":"e","n":"');
const ENVELOPE_MIDDLE = utf8Encode('","c":"');
const FRAME_END = utf8Encode('"}');
const COMMA = 44;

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
 * UTF-8 JSON of `frame` with `data` as its last member, `data_b64`, in
 * base64. The bytes sit in a buffer the next bulk frame writes over: use them
 * before anything else runs.
 */
export function bulkFrameBytes(frame: Record<string, unknown>, data: Uint8Array): Uint8Array {
  const head = utf8Encode(JSON.stringify(frame));
  const members = head.length - 1; // without the closing brace
  const separator = members > 1 ? 1 : 0;
  const size = members + separator + BULK_MEMBER_KEY.length + 4 * Math.ceil(data.length / 3) + FRAME_END.length;
  const bytes = plaintexts.take(size);
  bytes.set(head.subarray(0, members));
  if (separator) bytes[members] = COMMA;
  bytes.set(BULK_MEMBER_KEY, members + separator);
  const end = writeBase64(data, bytes, members + separator + BULK_MEMBER_KEY.length);
  bytes.set(FRAME_END, end);
  return bytes.subarray(0, end + FRAME_END.length);
}

const base64UrlLength = (bytes: number) => Math.ceil((bytes * 4) / 3);

/** The JSON text of the envelope {t: "e", n, c}, as JSON.stringify writes it. */
export function envelopeText(nonce: Uint8Array, sealed: Uint8Array): string {
  const bytes = envelopes.take(envelopeLength(nonce, sealed));
  bytes.set(ENVELOPE_HEAD);
  let at = writeBase64Url(nonce, bytes, ENVELOPE_HEAD.length);
  bytes.set(ENVELOPE_MIDDLE, at);
  at = writeBase64Url(sealed, bytes, at + ENVELOPE_MIDDLE.length);
  bytes.set(FRAME_END, at);
  return ASCII.decode(bytes.subarray(0, at + FRAME_END.length));
}

const envelopeLength = (nonce: Uint8Array, sealed: Uint8Array) =>
  ENVELOPE_HEAD.length + base64UrlLength(nonce.length) + ENVELOPE_MIDDLE.length + base64UrlLength(sealed.length) + FRAME_END.length;

/**
 * A sealed bulk frame whose envelope's text is written by what puts it on
 * the wire: a socket read on the connection thread writes it there, so the
 * page's thread neither encodes half a megabyte of base64 per upload chunk
 * nor keeps each chunk's text until its next collection.
 */
export class SealedEnvelope {
  constructor(
    readonly nonce: Uint8Array,
    readonly sealed: Uint8Array,
  ) {}

  /** Characters of its text, as a socket counts what it was handed. */
  get length(): number {
    return envelopeLength(this.nonce, this.sealed);
  }

  text(): string {
    return envelopeText(this.nonce, this.sealed);
  }

  /** Its sealed bytes are spent: their memory goes now, not at the next collection. */
  release(): void {
    releaseBytes(this.sealed);
  }
}
