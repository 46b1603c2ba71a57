// Whether a file's first bytes are those of a sound the engine may play. An
// agent's voice note names its type, and that is a claim: a picture labelled
// audio/ogg is taken by the media engine as a one-frame video and shown as a
// voice note that plays nothing.

const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));

function startsWith(bytes: Uint8Array, at: number, signature: readonly number[]): boolean {
  return bytes.length >= at + signature.length && signature.every((byte, i) => bytes[at + i] === byte);
}

// Ogg, WAVE, AIFF, FLAC, MP4 and 3GP audio, Matroska and WebM, AMR, and MPEG
// audio with a tag or starting at a frame (whose sync bits an AAC stream shares).
const SIGNATURES: readonly ((bytes: Uint8Array) => boolean)[] = [
  (b) => startsWith(b, 0, ascii("OggS")),
  (b) => startsWith(b, 0, ascii("RIFF")) && startsWith(b, 8, ascii("WAVE")),
  (b) => startsWith(b, 0, ascii("FORM")) && (startsWith(b, 8, ascii("AIFF")) || startsWith(b, 8, ascii("AIFC"))),
  (b) => startsWith(b, 0, ascii("fLaC")),
  (b) => startsWith(b, 4, ascii("ftyp")),
  (b) => startsWith(b, 0, [0x1a, 0x45, 0xdf, 0xa3]),
  (b) => startsWith(b, 0, ascii("#!AMR")),
  (b) => startsWith(b, 0, ascii("ID3")),
  (b) => b.length >= 2 && b[0] === 0xff && (b[1]! & 0xe0) === 0xe0,
];

export function looksLikeAudio(bytes: Uint8Array): boolean {
  return SIGNATURES.some((matches) => matches(bytes));
}
