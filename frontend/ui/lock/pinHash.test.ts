import { createHash, pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  PIN_HASH_ITERATIONS,
  PIN_HASH_PATTERN,
  constantTimeEqualText,
  hashAppLockPin,
  keepPinDigits,
  pinHashNeedsUpgrade,
  validatePin,
  verifyAppLockPin,
} from "./pinHash";

// Written independently of the page's crypto layer: the stored texts must be
// readable by any SHA-256 and PBKDF2 implementation.
function referenceHash(pin: string, salt: string): string {
  const digest = createHash("sha256").update(`zun-applock-v1:${salt}:${pin}`, "utf8").digest("hex");
  return `v1:${salt}:${digest}`;
}
function referenceV2(pin: string, salt: string, iterations = PIN_HASH_ITERATIONS): string {
  const derived = pbkdf2Sync(Buffer.from(pin, "utf8"), Buffer.from(`zun-applock-v2:${salt}`, "utf8"), iterations, 32, "sha256");
  return `v2:${iterations}:${salt}:${derived.toString("hex")}`;
}

const SALT = "00112233445566778899aabbccddeeff";

describe("validatePin", () => {
  it.each([
    [undefined, "Введите PIN-код"],
    [1234, "Введите PIN-код"],
    ["", "Введите PIN-код"],
    ["12a4", "PIN-код должен состоять только из цифр"],
    [" 1234", "PIN-код должен состоять только из цифр"],
    ["１２３４", "PIN-код должен состоять только из цифр"],
    ["a", "PIN-код должен состоять только из цифр"],
    ["123", "Минимум 4 цифры для PIN-кода"],
    ["1234567890123", "Максимум 12 цифр для PIN-кода"],
  ])("refuses %j with its error", (pin, error) => {
    expect(validatePin(pin)).toEqual({ ok: false, error });
  });

  it.each(["0000", "1234", "123456789012"])("accepts %j", (pin) => {
    expect(validatePin(pin)).toEqual({ ok: true });
  });
});

describe("hashAppLockPin", () => {
  it("stores a new PIN under v2, slowly derived, and matches an independent PBKDF2", async () => {
    expect(PIN_HASH_ITERATIONS).toBeGreaterThanOrEqual(200_000);
    await expect(hashAppLockPin("1234", SALT)).resolves.toBe(referenceV2("1234", SALT));
  });

  it("makes a fresh 16-byte lower-case hex salt when none is given", async () => {
    const first = await hashAppLockPin("4821");
    const second = await hashAppLockPin("4821");
    for (const hash of [first, second]) {
      expect(hash).toMatch(new RegExp(`^v2:${PIN_HASH_ITERATIONS}:[0-9a-f]{32}:[0-9a-f]{64}$`));
      expect(hash).toBe(referenceV2("4821", hash.split(":")[2] ?? ""));
    }
    expect(first.split(":")[2]).not.toBe(second.split(":")[2]);
  });

  it.each([
    ["12a4", SALT, "PIN-код должен состоять только из цифр"],
    ["", SALT, "Введите PIN-код"],
    ["1234", "", "Некорректная соль для хэширования PIN"],
    ["1234", "0123456789abcde", "Некорректная соль для хэширования PIN"],
    ["1234", "f".repeat(65), "Некорректная соль для хэширования PIN"],
    ["1234", SALT.toUpperCase(), "Некорректная соль для хэширования PIN"],
    ["1234", `${SALT}:x`, "Некорректная соль для хэширования PIN"],
  ])("rejects PIN %j with salt %j", async (pin, salt, message) => {
    await expect(hashAppLockPin(pin, salt)).rejects.toThrow(new Error(message));
  });
});

describe("verifyAppLockPin", () => {
  const stored = referenceHash("2580", SALT);
  const storedV2 = referenceV2("2580", SALT);

  it.each([
    ["an old v1 hash", stored],
    ["an old v1 hash with surrounding white space", ` \n${stored}\t`],
    ["a v2 hash", storedV2],
    ["a v2 hash of a stronger count", referenceV2("2580", SALT, 250_000)],
  ])("accepts the PIN that was hashed: %s", async (_case, hash) => {
    await expect(verifyAppLockPin("2580", hash)).resolves.toBe(true);
  });

  it("does not validate the PIN itself: a stored hash of any text verifies that text", async () => {
    await expect(verifyAppLockPin("12", referenceHash("12", SALT))).resolves.toBe(true);
  });

  it.each([
    ["a PIN one digit off", "2581", stored],
    ["a PIN one digit off, v2", "2581", storedV2],
    ["a PIN with an extra digit", "25800", stored],
    ["an empty PIN", "", storedV2],
    ["nothing stored", "2580", undefined],
    ["null stored", "2580", null],
    ["an empty stored text", "2580", ""],
    ["an unknown version", "2580", stored.replace(/^v1:/, "v3:")],
    ["a v1 digest under the v2 tag", "2580", stored.replace(/^v1:/, `v2:${PIN_HASH_ITERATIONS}:`)],
    ["a v2 count below the floor", "2580", referenceV2("2580", SALT, 199_999)],
    ["an upper-case digest", "2580", stored.toUpperCase().replace(/^V1:/, "v1:")],
    ["a digest one character short", "2580", stored.slice(0, -1)],
    ["a salt too short", "2580", referenceHash("2580", "0123456789abcde")],
    ["text after the digest", "2580", `${stored}:x`],
    ["garbage", "2580", "not a hash at all"],
    ["the digest without its salt", "2580", `v1:${stored.split(":")[2]}`],
  ])("is false for %s", async (_case, pin, hash) => {
    await expect(verifyAppLockPin(pin, hash)).resolves.toBe(false);
  });

  it("stored texts of the right shape match the pattern only after trimming", () => {
    for (const hash of [stored, storedV2]) {
      expect(PIN_HASH_PATTERN.test(hash)).toBe(true);
      expect(PIN_HASH_PATTERN.test(` ${hash}`)).toBe(false);
    }
  });

  it("only v1 hashes ask to be written again", () => {
    expect([stored, ` ${stored} `, storedV2, "", undefined].map(pinHashNeedsUpgrade)).toEqual([true, true, false, false, false]);
  });
});

describe("constantTimeEqualText", () => {
  it.each([
    ["", "", true],
    ["abc", "abc", true],
    ["abc", "abd", false],
    ["abc", "abcd", false],
    ["xbc", "abc", false],
    ["ё", "е", false],
    // Character codes, not their low bytes, are compared.
    ["\u0161", "\u0061", false],
  ])("%j vs %j is %s", (a, b, equal) => {
    expect(constantTimeEqualText(a, b)).toBe(equal);
  });
});

describe("keepPinDigits", () => {
  it.each([
    ["12ab34", "1234"],
    ["1234567890123456", "123456789012"],
    [" 9 8-7 6 ", "9876"],
    ["абв", ""],
  ])("keeps the digits of %j", (typed, kept) => {
    expect(keepPinDigits(typed)).toBe(kept);
  });
});
