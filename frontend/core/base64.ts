// Standard padded base64 for byte arrays. The native commands and the file
// frames speak it; `btoa` only takes "binary strings", so the bytes are turned
// into one character per byte first, in slices small enough that spreading a
// slice into String.fromCharCode never overflows the call stack.
const SLICE_BYTES = 8192;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    const slice = bytes.subarray(start, start + SLICE_BYTES);
    binary += String.fromCharCode.apply(null, slice as unknown as number[]);
  }
  return btoa(binary);
}

const CANONICAL_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// Strict inverse of bytesToBase64: padded, no whitespace, and re-encoding the
// result must give the same text (so unused trailing bits are zero).
export function base64ToBytes(text: string): Uint8Array {
  if (!CANONICAL_BASE64.test(text)) throw new Error("invalid base64");
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  if (bytesToBase64(bytes) !== text) throw new Error("invalid base64");
  return bytes;
}
