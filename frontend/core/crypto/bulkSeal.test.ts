import { createDecipheriv } from "node:crypto";
import { describe, expect, it } from "vitest";
import { bulkSealer } from "./bulkSeal";
import { AesGcmKey } from "./primitives";

const key = Uint8Array.from({ length: 32 }, (_, i) => i * 7);
const nonce = Uint8Array.from({ length: 12 }, (_, i) => 200 - i);
const aad = new TextEncoder().encode("zun-e2e-v1|device|c2s");

describe("sealing bulk frames", () => {
  it.each([
    ["the web engine's WebCrypto", () => bulkSealer(key)],
    ["the library, where WebCrypto is missing", () => bulkSealer(key, null)],
  ])("%s seals the same bytes as the library, and node opens them", async (_name, make) => {
    const sealer = make();
    for (const size of [0, 1, 16, 262_144 + 3]) {
      const plaintext = Uint8Array.from({ length: size }, (_, i) => (i * 13) & 0xff);
      const sealed = await sealer.seal(nonce, plaintext, aad);
      expect(Buffer.from(sealed).equals(Buffer.from(new AesGcmKey(key).seal(nonce, plaintext, aad)))).toBe(true);
      const decipher = createDecipheriv("aes-256-gcm", key, nonce);
      decipher.setAAD(aad);
      decipher.setAuthTag(sealed.subarray(sealed.length - 16));
      const opened = Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
      expect(opened.equals(Buffer.from(plaintext))).toBe(true);
    }
  });
});
