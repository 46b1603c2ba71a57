// A picture's frame is megabytes of base64 in one member and a few names
// around it. Handing such a frame from the connection thread to the page as
// an object copies that text twice over (written out on the thread, about
// fifty milliseconds a picture there, and read in on the page), and what the
// person sends waits on the thread meanwhile. So the thread parses only the
// names around the member and hands its bytes over as they came out of the
// envelope, moved rather than copied; the page reads them as text in a
// millisecond. Base64 is ASCII and needs no escaping, so those bytes are the
// text itself.
import { bytesToHex, utf8DecodeStrict, utf8Encode } from "./bytes";
import { innerFrame, typedFrameText, type TypedFrame } from "./envelopeShape";

/** The member travelling apart; a frame holds at most one. */
export const BULK_MEMBER_NAME = "data_b64";
/** A shorter member is cheap to copy with the rest of its frame. */
export const BULK_MEMBER_MIN_BYTES = 64 * 1024;

/** A frame's long text member as its ASCII bytes. */
export interface BulkMember {
  name: typeof BULK_MEMBER_NAME;
  bytes: Uint8Array;
}

/** A frame with its long member apart, when it has one that can travel so. */
export interface FrameApart {
  frame: TypedFrame;
  member?: BulkMember;
}

/** The member's key and the quote that opens its text, as a frame's JSON writes them. */
export const BULK_MEMBER_KEY = utf8Encode(`"${BULK_MEMBER_NAME}":"`);
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const ASCII = new TextDecoder("latin1");

function keyAt(bytes: Uint8Array, at: number): boolean {
  for (let i = 1; i < BULK_MEMBER_KEY.length; i += 1) if (bytes[at + i] !== BULK_MEMBER_KEY[i]) return false;
  return true;
}

/** Where the last member written `"data_b64":"…"` holds its text, at whatever depth; null when none does. */
function lastMemberText(bytes: Uint8Array): { start: number; end: number } | null {
  let found: { start: number; end: number } | null = null;
  let at = bytes.indexOf(QUOTE);
  while (at !== -1) {
    if (keyAt(bytes, at)) {
      const start = at + BULK_MEMBER_KEY.length;
      const end = bytes.indexOf(QUOTE, start);
      if (end === -1) return null;
      found = { start, end };
      at = bytes.indexOf(QUOTE, end + 1);
    } else {
      at = bytes.indexOf(QUOTE, at + 1);
    }
  }
  return found;
}

function isAscii(bytes: Uint8Array): boolean {
  const head = Math.min(bytes.length, (4 - (bytes.byteOffset % 4)) % 4);
  for (let i = 0; i < head; i += 1) if (bytes[i]! >= 0x80) return false;
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset + head, Math.floor((bytes.length - head) / 4));
  for (let i = 0; i < words.length; i += 1) if ((words[i]! & 0x80808080) !== 0) return false;
  for (let i = head + words.length * 4; i < bytes.length; i += 1) if (bytes[i]! >= 0x80) return false;
  return true;
}

/** The top-level member apart, or null when the frame must be read whole. */
function memberApart(plaintext: Uint8Array): FrameApart | null {
  const text = plaintext.length >= BULK_MEMBER_MIN_BYTES ? lastMemberText(plaintext) : null;
  if (text === null || text.end - text.start < BULK_MEMBER_MIN_BYTES) return null;
  const bytes = plaintext.subarray(text.start, text.end);
  if (bytes.indexOf(BACKSLASH) !== -1 || !isAscii(bytes)) return null;
  // A mark no agent can guess stands in for the text: finding it back at the top says the key found was the one that counts.
  const mark = bytesToHex(crypto.getRandomValues(new Uint8Array(16)));
  let frame: TypedFrame;
  try {
    frame = typedFrameText(`${utf8DecodeStrict(plaintext.subarray(0, text.start))}${mark}${utf8DecodeStrict(plaintext.subarray(text.end))}`);
  } catch {
    return null;
  }
  if (frame[BULK_MEMBER_NAME] !== mark) return null;
  delete frame[BULK_MEMBER_NAME];
  return { frame, member: { name: BULK_MEMBER_NAME, bytes } };
}

/**
 * The frame an authentic plaintext holds, as `innerFrame` reads it, with its
 * top-level `data_b64` apart when that is long plain ASCII. Anything else (a
 * short member, escapes, other letters, the key only deeper in the frame) is
 * read whole, so the two give the same frame and fail on the same texts.
 */
export function innerFrameApart(plaintext: Uint8Array): FrameApart {
  return memberApart(plaintext) ?? { frame: innerFrame(plaintext) };
}

/** The frame whole again, its member read back as text. */
export function joinedFrame({ frame, member }: FrameApart): TypedFrame {
  return member === undefined ? frame : { ...frame, [member.name]: ASCII.decode(member.bytes) };
}
