import { describe, expect, it, vi } from "vitest";
import { base64ToBytes, bytesToBase64 } from "./base64";

function patterned(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (i * 131 + 7) & 0xff;
  return bytes;
}

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 8191, 8192, 8193, 100_000])("matches Node's encoder for %i bytes", (length) => {
    const bytes = patterned(length);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("encodes a view into a larger buffer without the bytes around it", () => {
    const whole = patterned(20_000);
    const view = whole.subarray(5, 9000);
    expect(bytesToBase64(view)).toBe(Buffer.from(view).toString("base64"));
  });
});

describe("base64ToBytes", () => {
  it("round-trips", () => {
    const bytes = patterned(8193);
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
  });

  it("round-trips a text of several megabytes", () => {
    const bytes = patterned(6_000_001);
    const text = Buffer.from(bytes).toString("base64");
    expect(text.length).toBeGreaterThan(8_000_000);
    const decoded = base64ToBytes(text);
    // toEqual walks a few million elements far too slowly; Buffer compares them at once.
    expect(Buffer.from(decoded.buffer, decoded.byteOffset, decoded.byteLength).equals(bytes)).toBe(true);
  });

  it("refuses a bad character deep inside a large text", () => {
    const text = Buffer.from(patterned(3_000_000)).toString("base64");
    expect(() => base64ToBytes(`${text.slice(0, 2_000_000)}-${text.slice(2_000_001)}`)).toThrow("invalid base64");
  });

  it.each(["eA", "eA=", "eB==", "e A==", "eA==\n", "e-A=", "eHk=eHk="])("refuses non-canonical %j", (text) => {
    expect(() => base64ToBytes(text)).toThrow("invalid base64");
  });
});

describe("decoding on an engine that decodes base64 itself", () => {
  // Like the engine's decoder: ASCII white space is skipped, any other character refused.
  function engineDecode(text: string, { lastChunkHandling }: { lastChunkHandling: "loose" | "strict" }): Uint8Array {
    const compact = text.replace(/[\t\n\f\r ]/g, "");
    if (!/^[A-Za-z0-9+/]*={0,2}$/.test(compact)) throw new SyntaxError("not base64");
    const bytes = Buffer.from(compact, "base64");
    if (lastChunkHandling === "strict" && bytes.toString("base64") !== compact) throw new SyntaxError("not strict base64");
    return new Uint8Array(bytes);
  }

  async function withEngineDecoder(): Promise<typeof import("./base64")> {
    vi.resetModules();
    vi.stubGlobal("Uint8Array", Object.assign(class extends Uint8Array {}, { fromBase64: engineDecode }));
    try {
      return await import("./base64");
    } finally {
      vi.unstubAllGlobals();
    }
  }

  it("strictly: decodes canonical texts and refuses white space anywhere, whole quads of it too", async () => {
    const { base64ToBytes: decode } = await withEngineDecoder();
    expect(Array.from(decode("eHk="))).toEqual([0x78, 0x79]);
    expect(decode("").length).toBe(0);
    for (const text of ["e A==", "eA==\n", "eHk=\n\n\n\n", "QUJD\t\t\t\tRA==", " QUJDRA=", "eA", "eB=="]) {
      expect(() => decode(text), JSON.stringify(text)).toThrow("invalid base64");
    }
  });

  it("loosely: reads past every kind of white space, and refuses other characters", async () => {
    const { looseBase64ToBytes: decode } = await withEngineDecoder();
    for (const text of ["QUJD", "QU JD\n", "QUJD\u00a0", "\u2028QUJD"]) {
      expect(Array.from(decode(text)), JSON.stringify(text)).toEqual([0x41, 0x42, 0x43]);
    }
    expect(() => decode("QU-D")).toThrow();
  });
});
