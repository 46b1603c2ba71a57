// The PIN lock's stored hash: "v1:" + hex salt + ":" + hex SHA-256 of
// "zun-applock-v1:" + salt + ":" + PIN. Hashes already written by users rely on
// this exact text, so the format never changes under the "v1" tag.
import { bytesToHex, constantTimeEqual, randomBytes, utf8Encode } from "../../core/crypto/bytes";
import { sha256 } from "../../core/crypto/primitives";

export const PIN_HASH_PATTERN = /^v1:([0-9a-f]{16,64}):([0-9a-f]{64})$/;

const SALT_PATTERN = /^[0-9a-f]{16,64}$/;
const NEW_SALT_BYTES = 16;
const DIGEST_LABEL = "zun-applock-v1:";

export const PIN_MIN_DIGITS = 4;
export const PIN_MAX_DIGITS = 12;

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

function pinDigest(salt: string, pin: string): string {
  return bytesToHex(sha256(utf8Encode(`${DIGEST_LABEL}${salt}:${pin}`)));
}

/** Rejects with an Error whose message is the Russian text to show the user. */
export async function hashAppLockPin(pin: string, salt?: string): Promise<string> {
  const check = validatePin(pin);
  if (!check.ok) throw new Error(check.error || "Некорректный PIN-код");
  if (salt !== undefined && (typeof salt !== "string" || !SALT_PATTERN.test(salt))) {
    throw new Error("Некорректная соль для хэширования PIN");
  }
  const usedSalt = salt ?? bytesToHex(randomBytes(NEW_SALT_BYTES));
  return `v1:${usedSalt}:${pinDigest(usedSalt, pin)}`;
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
  const match = PIN_HASH_PATTERN.exec(stored.trim());
  if (!match) return false;
  const [, salt = "", digest = ""] = match;
  return constantTimeEqualText(pinDigest(salt, pin), digest);
}
