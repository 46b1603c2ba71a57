import { pbkdf2Sync } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bytesToHex, utf8Encode } from "./bytes";
import { pbkdf2Sha256 } from "./primitives";

afterEach(() => vi.unstubAllGlobals());

describe("pbkdf2Sha256", () => {
  const reference = pbkdf2Sync("2580", "salt", 1_000, 32, "sha256").toString("hex");

  it.each([
    ["the browser's own", () => {}],
    ["the library's, where the page has no Web Crypto", () => vi.stubGlobal("crypto", {})],
  ])("derives what any PBKDF2 does: %s", async (_case, environment) => {
    environment();
    expect(bytesToHex(await pbkdf2Sha256(utf8Encode("2580"), utf8Encode("salt"), 1_000, 32))).toBe(reference);
  });
});
