// AES-256-GCM for bulk frames (upload chunks) through the web engine's own
// WebCrypto: native and asynchronous, where the library seals a 256 KiB chunk
// at about 15 MB/s on the page's one thread. The sealed bytes are the same
// AES-256-GCM (ciphertext and then the 16-byte tag) either way, so the agent
// cannot tell; without WebCrypto the library seals instead.
import { AesGcmKey } from "./primitives";

/** The bytes to seal, or what writes them: it runs just before sealing, whose start copies them. */
export type BulkPlaintext = Uint8Array | (() => Uint8Array);

export interface BulkSealer {
  seal(nonce: Uint8Array, plaintext: BulkPlaintext, aad: Uint8Array): Promise<Uint8Array>;
}

const bytesOf = (plaintext: BulkPlaintext): Uint8Array => (typeof plaintext === "function" ? plaintext() : plaintext);

type Subtle = Pick<SubtleCrypto, "importKey" | "encrypt">;

function engineSubtle(): Subtle | null {
  const subtle = (globalThis as { crypto?: { subtle?: Subtle } }).crypto?.subtle;
  return subtle && typeof subtle.importKey === "function" && typeof subtle.encrypt === "function" ? subtle : null;
}

const view = (bytes: Uint8Array) => bytes as Uint8Array<ArrayBuffer>;

/** A sealer under `key`; the key is imported into WebCrypto on first use, not extractable. */
export function bulkSealer(key: Uint8Array, subtle: Subtle | null = engineSubtle()): BulkSealer {
  const library = new AesGcmKey(key);
  if (subtle === null) return { seal: async (nonce, plaintext, aad) => library.seal(nonce, bytesOf(plaintext), aad) };
  let imported: Promise<CryptoKey> | null = null;
  const raw = key.slice();
  return {
    async seal(nonce, plaintext, aad) {
      imported ??= subtle.importKey("raw", view(raw), { name: "AES-GCM" }, false, ["encrypt"]);
      const cryptoKey = await imported;
      // encrypt() copies its input before it returns, so a writer's buffer is free again after this line.
      const sealed = await subtle.encrypt(
        { name: "AES-GCM", iv: view(nonce), additionalData: view(aad), tagLength: 128 },
        cryptoKey,
        view(bytesOf(plaintext)),
      );
      return new Uint8Array(sealed);
    },
  };
}
