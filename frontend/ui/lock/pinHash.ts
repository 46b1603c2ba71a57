// The PIN lock's stored hash. New PINs are written as "v2:" + iterations +
// ":" + hex salt + ":" + hex PBKDF2-HMAC-SHA-256 of the PIN (salt
// "zun-applock-v2:" + hex salt, 32 bytes): slow on purpose, since a short PIN
// is all there is to guess. Hashes already written as "v1:" + hex salt + ":"
// + hex SHA-256 of "zun-applock-v1:" + salt + ":" + PIN still verify, and are
// written again under "v2" at the next unlock.
import { bytesToHex, constantTimeEqual, randomBytes, utf8Encode } from "../../core/crypto/bytes";
import { pbkdf2Sha256, sha256 } from "../../core/crypto/primitives";

export const PIN_HASH_ITERATIONS = 210_000;
// A stored count outside these bounds is refused: below, it was not written
// by us; above, one check would hold the window for minutes.
const MIN_ITERATIONS = 200_000;
const MAX_ITERATIONS = 10_000_000;

const V1_HASH = /^v1:([0-9a-f]{16,64}):([0-9a-f]{64})$/;
const V2_HASH = /^v2:([1-9][0-9]{5,7}):([0-9a-f]{16,64}):([0-9a-f]{64})$/;

/** Every stored text the lock can check against. */
export const PIN_HASH_PATTERN = new RegExp(`${V1_HASH.source}|${V2_HASH.source}`);

const SALT_PATTERN = /^[0-9a-f]{16,64}$/;
const NEW_SALT_BYTES = 16;
const V1_LABEL = "zun-applock-v1:";
const V2_LABEL = "zun-applock-v2:";
const DERIVED_BYTES = 32;

export const PIN_MIN_DIGITS = 4;
export const PIN_MAX_DIGITS = 12;
/** What an empty PIN field says: words, since dots would read as digits already typed. */
export const PIN_PLACEHOLDER = `${PIN_MIN_DIGITS}–${PIN_MAX_DIGITS} цифр`;

export type PinCheck = { ok: true } | { ok: false; error: string };

export function validatePin(pin: unknown): PinCheck {
  if (typeof pin !== "string" || pin.length === 0) return { ok: false, error: "Введите PIN-код" };
  if (!/^[0-9]+$/.test(pin)) return { ok: false, error: "PIN-код должен состоять только из цифр" };
  if (pin.length < PIN_MIN_DIGITS) return { ok: false, error: "Минимум 4 цифры для PIN-кода" };
  if (pin.length > PIN_MAX_DIGITS) return { ok: false, error: "Максимум 12 цифр для PIN-кода" };
  return { ok: true };
}

/** What a PIN field keeps of what was typed or pasted: digits only, at most twelve. */
export function keepPinDigits(typed: string): string {
  return typed.replace(/[^0-9]/g, "").slice(0, PIN_MAX_DIGITS);
}

function v1Digest(salt: string, pin: string): string {
  return bytesToHex(sha256(utf8Encode(`${V1_LABEL}${salt}:${pin}`)));
}

async function v2Digest(salt: string, pin: string, iterations: number): Promise<string> {
  return bytesToHex(await pbkdf2Sha256(utf8Encode(pin), utf8Encode(`${V2_LABEL}${salt}`), iterations, DERIVED_BYTES));
}

/** Rejects with an Error whose message is the Russian text to show the user. */
export async function hashAppLockPin(pin: string, salt?: string): Promise<string> {
  const check = validatePin(pin);
  if (!check.ok) throw new Error(check.error || "Некорректный PIN-код");
  if (salt !== undefined && (typeof salt !== "string" || !SALT_PATTERN.test(salt))) {
    throw new Error("Некорректная соль для хэширования PIN");
  }
  const usedSalt = salt ?? bytesToHex(randomBytes(NEW_SALT_BYTES));
  return `v2:${PIN_HASH_ITERATIONS}:${usedSalt}:${await v2Digest(usedSalt, pin, PIN_HASH_ITERATIONS)}`;
}

/** A stored hash of the old, fast kind: to be written again once the PIN is known. */
export function pinHashNeedsUpgrade(stored: string | undefined | null): boolean {
  return typeof stored === "string" && V1_HASH.test(stored.trim());
}

/** Whole-length comparison of character codes, so the time taken does not tell where texts differ. */
export function constantTimeEqualText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  return constantTimeEqual(charCodes(a), charCodes(b));
}

function charCodes(text: string): Uint16Array {
  const codes = new Uint16Array(text.length);
  for (let i = 0; i < text.length; i += 1) codes[i] = text.charCodeAt(i);
  return codes;
}

/** False for an empty PIN, nothing stored or a stored text of another shape; never throws. */
export async function verifyAppLockPin(pin: string, stored: string | undefined | null): Promise<boolean> {
  if (typeof pin !== "string" || pin.length === 0) return false;
  if (typeof stored !== "string") return false;
  const text = stored.trim();
  const v1 = V1_HASH.exec(text);
  if (v1) {
    const [, salt = "", digest = ""] = v1;
    return constantTimeEqualText(v1Digest(salt, pin), digest);
  }
  const v2 = V2_HASH.exec(text);
  if (!v2) return false;
  const [, count = "", salt = "", digest = ""] = v2;
  const iterations = Number(count);
  if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) return false;
  return constantTimeEqualText(await v2Digest(salt, pin, iterations), digest);
}
