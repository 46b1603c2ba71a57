import { describe, expect, it } from "vitest";
import { base64UrlDecode, base64UrlEncode } from "./base64url";

describe("base64url", () => {
  it("encodes without padding and round-trips every tail length", () => {
    expect(base64UrlEncode(new Uint8Array(12))).toHaveLength(16);
    expect(base64UrlEncode(new Uint8Array(32))).toHaveLength(43);
    expect(base64UrlEncode(new Uint8Array())).toBe("");
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff]))).toBe("-_8");
    for (let length = 1; length <= 40; length += 1) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 97 + length) & 0xff);
      const text = base64UrlEncode(bytes);
      expect(text).toBe(Buffer.from(bytes).toString("base64url"));
      expect(base64UrlDecode(text)).toEqual(bytes);
    }
  });

  it.each([
    ["AA", null, [0]],
    ["AAE", null, [0, 1]],
    ["AAAA", 3, [0, 0, 0]],
    ["", null, "Invalid base64url"],
    ["A", null, "Invalid base64url"],
    ["AA==", null, "Invalid base64url"],
    ["AAAAA", null, "Invalid base64url"],
    ["AA+A", null, "Invalid base64url"],
    ["AA/A", null, "Invalid base64url"],
    ["AA A", null, "Invalid base64url"],
    ["AAé", null, "Invalid base64url"],
    ["AB", null, "Invalid canonical base64url"],
    ["AAF", null, "Invalid canonical base64url"],
    ["AA", 2, "Decoded value must be 2 bytes"],
  ] as const)("decodes %j (length %j) strictly", (text, length, expected) => {
    const run = () => base64UrlDecode(text, length ?? undefined);
    if (typeof expected === "string") expect(run).toThrow(new Error(expected));
    else expect(Array.from(run())).toEqual(expected);
  });

  it("refuses a value that is not text", () => {
    expect(() => base64UrlDecode(42 as unknown as string)).toThrow("Invalid base64url");
  });
});
