import * as nodeCrypto from "node:crypto";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bytesToHex, utf8Encode } from "./bytes";
import { AesGcmKey, pbkdf2Sha256 } from "./primitives";

afterEach(() => vi.unstubAllGlobals());

describe("pbkdf2Sha256", () => {
  const reference = nodeCrypto.pbkdf2Sync("2580", "salt", 1_000, 32, "sha256").toString("hex");

  it.each([
    ["the browser's own", () => {}],
    ["the library's, where the page has no Web Crypto", () => vi.stubGlobal("crypto", {})],
  ])("derives what any PBKDF2 does: %s", async (_case, environment) => {
    environment();
    expect(bytesToHex(await pbkdf2Sha256(utf8Encode("2580"), utf8Encode("salt"), 1_000, 32))).toBe(reference);
  });
});

function nodeSeal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
  const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
  cipher.setAAD(aad);
  return new Uint8Array(Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]));
}

// The same bytes at an address that is not a multiple of four, as a slice of a received buffer is.
function offByOne(bytes: Uint8Array): Uint8Array {
  const backing = new Uint8Array(bytes.length + 1);
  backing.set(bytes, 1);
  return backing.subarray(1);
}

describe("AES-256-GCM under a kept key", () => {
  const message = fc.record({
    nonce: fc.uint8Array({ minLength: 12, maxLength: 12 }),
    // Past a hundred blocks, ending anywhere inside one; additional data over several blocks.
    plaintext: fc.uint8Array({ maxLength: 2000 }),
    aad: fc.uint8Array({ maxLength: 100 }),
    unaligned: fc.boolean(),
    // A bit to flip in the sealed message or in the additional data, at a spot picked by fraction.
    tamper: fc.record({ where: fc.constantFrom("sealed", "aad"), at: fc.double({ min: 0, max: 1, maxExcluded: true, noNaN: true }), bit: fc.integer({ min: 0, max: 7 }) }),
  });

  const flipped = (bytes: Uint8Array, at: number, bit = 0) => {
    const copy = bytes.slice();
    copy[at]! ^= 1 << bit;
    return copy;
  };

  it("seals one message after another exactly as node:crypto does, and opens what it sealed", () => {
    fc.assert(
      fc.property(fc.uint8Array({ minLength: 32, maxLength: 32 }), fc.array(message, { minLength: 1, maxLength: 6 }), (key, messages) => {
        const kept = new AesGcmKey(key);
        for (const { nonce, plaintext, aad, unaligned, tamper } of messages) {
          const input = unaligned ? offByOne(plaintext) : plaintext;
          const sealed = kept.seal(nonce, input, aad);
          expect(sealed).toEqual(nodeSeal(key, nonce, plaintext, aad));
          expect(kept.open(nonce, unaligned ? offByOne(sealed) : sealed, aad)).toEqual(plaintext);
          if (tamper.where === "sealed") {
            const at = Math.floor(tamper.at * sealed.length);
            expect(() => kept.open(nonce, flipped(sealed, at, tamper.bit), aad)).toThrow("aes-gcm: invalid tag");
          } else if (aad.length > 0) {
            const at = Math.floor(tamper.at * aad.length);
            expect(() => kept.open(nonce, sealed, flipped(aad, at, tamper.bit))).toThrow("aes-gcm: invalid tag");
          }
        }
      }),
      { numRuns: 80 },
    );
  });

  it("refuses a message whose ciphertext, tag, nonce or additional data changed", () => {
    const key = new Uint8Array(32).fill(7);
    const nonce = new Uint8Array(12).fill(1);
    const aad = new TextEncoder().encode("dev-1|c2s");
    const kept = new AesGcmKey(key);
    const sealed = kept.seal(nonce, new TextEncoder().encode('{"t":"ping"}'), aad);
    for (const [what, open] of [
      ["ciphertext", () => kept.open(nonce, flipped(sealed, 0), aad)],
      ["tag", () => kept.open(nonce, flipped(sealed, sealed.length - 1), aad)],
      ["nonce", () => kept.open(flipped(nonce, 11), sealed, aad)],
      ["additional data", () => kept.open(nonce, sealed, flipped(aad, 0))],
      ["length", () => kept.open(nonce, sealed.subarray(0, 15), aad)],
      // The library would hash a longer nonce into a different counter rather than refuse it.
      ["nonce length", () => kept.open(new Uint8Array(16).fill(1), sealed, aad)],
    ] as const) {
      expect(open, what).toThrow();
    }
    // A refused message leaves the key usable for the next one.
    expect(new TextDecoder().decode(kept.open(nonce, sealed, aad))).toBe('{"t":"ping"}');
  });
});
