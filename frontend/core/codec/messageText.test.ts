import { describe, expect, it } from "vitest";
import { MAX_MESSAGE_TEXT_BYTES, messageTextFits } from "./messageText";

describe("messageTextFits", () => {
  const limit = MAX_MESSAGE_TEXT_BYTES;
  const cases: [string, string, boolean][] = [
    ["a short text", "привет", true],
    ["ASCII at the limit", "a".repeat(limit), true],
    ["ASCII one byte over", "a".repeat(limit + 1), false],
    ["two-byte letters counted as two", "ж".repeat(limit / 2), true],
    ["two-byte letters one over", `${"ж".repeat(limit / 2)}a`, false],
    ["a surrogate pair counted as four", "😀".repeat(limit / 4), true],
    ["pairs one byte over", `${"😀".repeat(limit / 4)}a`, false],
    ["lone surrogates counted as three", "\ud800a".repeat(limit / 4), true],
  ];
  it.each(cases)("%s", (_name, text, fits) => {
    expect(messageTextFits(text)).toBe(fits);
  });
});
