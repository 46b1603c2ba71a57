// Small predicates for checking JSON received from or sent to a peer.

export type JsonObject = Record<string, unknown>;

export const MAX_TEXT = 8192;
export const MAX_SHORT_TEXT = 128;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A string of 1 to max characters. */
export function isText(value: unknown, max: number = MAX_TEXT): value is string {
  return typeof value === "string" && value.length >= 1 && value.length <= max;
}

export function isShortText(value: unknown): value is string {
  return isText(value, MAX_SHORT_TEXT);
}

/** A safe integer of at least `from`. */
export function isCount(value: unknown, from = 0): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= from;
}

export function isBoolean(value: unknown): value is boolean {
  return typeof value === "boolean";
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The most bytes one file may hold anywhere in the program, sent or fetched. */
export const MAX_FILE_BYTES = 2_147_483_648;

/**
 * A size a peer states for a file, when it can be true: a whole number of
 * bytes from 1 up to MAX_FILE_BYTES. Anything else (0, negative, fractional,
 * huge, not a number) says nothing, and the file's size is unknown.
 */
export function statedFileSize(value: unknown): number | undefined {
  return isCount(value, 1) && value <= MAX_FILE_BYTES ? value : undefined;
}

/** A member counts as present unless it is missing or undefined (JSON never carries undefined). */
export function isPresent(record: JsonObject, key: string): boolean {
  return record[key] !== undefined;
}
