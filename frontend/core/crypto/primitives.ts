// The page's one wrapper over the crypto libraries. Everything else calls these,
// so a change of library or a hardening touches this file only.
import { gcm } from "@noble/ciphers/aes.js";
import { x25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { hmac } from "@noble/hashes/hmac.js";
import { pbkdf2Async } from "@noble/hashes/pbkdf2.js";
import { sha256 as nobleSha256 } from "@noble/hashes/sha2.js";
import { isBytes } from "./bytes";

export const AES_GCM_TAG_BYTES = 16;
export const AES_GCM_NONCE_BYTES = 12;

export function sha256(data: Uint8Array): Uint8Array {
  return nobleSha256(data);
}

// A running SHA-256 for data that arrives in pieces (downloads).
export interface Sha256Hasher {
  update(data: Uint8Array): void;
  digest(): Uint8Array;
}

export function createSha256Hasher(): Sha256Hasher {
  const hash = nobleSha256.create();
  return {
    update: (data) => {
      hash.update(data);
    },
    digest: () => hash.digest(),
  };
}

export function hmacSha256(key: Uint8Array, data: Uint8Array): Uint8Array {
  return hmac(nobleSha256, key, data);
}

export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Uint8Array {
  return hkdf(nobleSha256, ikm, salt, info, length);
}

/** AES-256-GCM with a 96-bit nonce; the result is the ciphertext followed by the 16-byte tag. */
export function aesGcmSeal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
  return gcm(key, nonce, aad).encrypt(plaintext);
}

/** Throws when the tag does not authenticate the ciphertext, nonce and additional data. */
export function aesGcmOpen(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
  return gcm(key, nonce, aad).decrypt(sealed);
}

/**
 * AES-256-GCM with 96-bit nonces under one key for many messages (a connection's direction). The
 * library keeps no state between messages, so what stays here is the checked key; each message
 * goes through the library's own GCM. Sealed output is the ciphertext followed by the 16-byte tag.
 */
export class AesGcmKey {
  private readonly key: Uint8Array;

  constructor(key: Uint8Array) {
    if (!isBytes(key, 32)) throw new Error("AES-256-GCM key must be 32 bytes");
    this.key = key.slice();
  }

  seal(nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
    checkNonce(nonce);
    return gcm(this.key, nonce, aad).encrypt(plaintext);
  }

  /** Throws when the tag does not authenticate the ciphertext, nonce and additional data. */
  open(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
    checkNonce(nonce);
    if (sealed.length < AES_GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
    return gcm(this.key, nonce, aad).decrypt(sealed);
  }
}

// The library takes longer nonces too (hashed into the counter); frames carry exactly 12 bytes.
function checkNonce(nonce: Uint8Array): void {
  if (!isBytes(nonce, AES_GCM_NONCE_BYTES)) throw new Error("AES-GCM nonce must be 12 bytes");
}

export function x25519PublicKey(privateKey: Uint8Array): Uint8Array {
  if (!isBytes(privateKey, 32)) throw new Error("X25519 private key must be 32 bytes");
  return x25519.getPublicKey(privateKey);
}

/** Refuses a low-order public key: the library rejects the all-zero result and so do we. */
export function x25519SharedSecret(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  if (!isBytes(privateKey, 32) || !isBytes(publicKey, 32)) throw new Error("X25519 keys must be 32 bytes");
  const shared = x25519.getSharedSecret(privateKey, publicKey);
  if (shared.every((byte) => byte === 0)) throw new Error("invalid private or public key received");
  return shared;
}

/**
 * PBKDF2-HMAC-SHA-256: the browser's own where the page has it (much faster,
 * off the page's thread), else the library's, which yields to the page between rounds.
 */
export async function pbkdf2Sha256(password: Uint8Array, salt: Uint8Array, iterations: number, length: number): Promise<Uint8Array> {
  const subtle = globalThis.crypto?.subtle;
  if (subtle !== undefined) {
    const key = await subtle.importKey("raw", new Uint8Array(password), "PBKDF2", false, ["deriveBits"]);
    const params = { name: "PBKDF2", hash: "SHA-256", salt: new Uint8Array(salt), iterations };
    const bits = await subtle.deriveBits(params, key, length * 8);
    return new Uint8Array(bits);
  }
  return pbkdf2Async(nobleSha256, password, salt, { c: iterations, dkLen: length });
}
