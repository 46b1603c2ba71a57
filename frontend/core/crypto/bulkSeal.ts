// AES-256-GCM for bulk frames (upload chunks out, large frames in) through the
// web engine's own WebCrypto: native and asynchronous, where the library seals
// a 256 KiB chunk at about 15 MB/s on the page's one thread, and opens a
// picture of a few megabytes in seconds during which the page answers nothing. The sealed bytes are the same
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
type OpeningSubtle = Pick<SubtleCrypto, "importKey" | "decrypt">;

function engineSubtle(): (Subtle & OpeningSubtle) | null {
  const subtle = (globalThis as { crypto?: { subtle?: Subtle & OpeningSubtle } }).crypto?.subtle;
  const complete = subtle && ["importKey", "encrypt", "decrypt"].every((name) => typeof subtle[name as keyof typeof subtle] === "function");
  return complete ? subtle : null;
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

export interface BulkOpener {
  /** The plaintext; rejects when the tag does not authenticate the ciphertext, nonce and additional data. */
  open(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Promise<Uint8Array>;
}

/** An opener under `key`, imported into WebCrypto on first use; without WebCrypto the library opens. */
export function bulkOpener(key: Uint8Array, subtle: OpeningSubtle | null = engineSubtle()): BulkOpener {
  const library = new AesGcmKey(key);
  if (subtle === null) return { open: async (nonce, sealed, aad) => library.open(nonce, sealed, aad) };
  let imported: Promise<CryptoKey> | null = null;
  const raw = key.slice();
  return {
    async open(nonce, sealed, aad) {
      imported ??= subtle.importKey("raw", view(raw), { name: "AES-GCM" }, false, ["decrypt"]);
      const cryptoKey = await imported;
      try {
        const opened = await subtle.decrypt({ name: "AES-GCM", iv: view(nonce), additionalData: view(aad), tagLength: 128 }, cryptoKey, view(sealed));
        return new Uint8Array(opened);
      } catch {
        // The engine's OperationError says nothing more than the library's.
        throw new Error("AES-GCM tag does not authenticate the frame");
      }
    },
  };
}
