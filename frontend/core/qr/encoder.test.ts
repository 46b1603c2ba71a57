import jsQR from "jsqr";
import { describe, expect, it } from "vitest";
import { qrFormatBits, qrMatrix, type QrMatrix } from "./encoder";
import { qrRawCodewords } from "./tables";

/** Reads a matrix back with an independent decoder, through an image with a quiet zone. */
function decode(matrix: QrMatrix): Uint8Array | null {
  const scale = 4;
  const quiet = 4;
  const side = (matrix.length + 2 * quiet) * scale;
  const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
  matrix.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const offset = (((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx) * 4;
          pixels.fill(0, offset, offset + 3);
        }
      }
    }),
  );
  const result = jsQR(pixels, side, side, { inversionAttempts: "dontInvert" });
  return result ? Uint8Array.from(result.binaryData) : null;
}

const ascii = (length: number) => Array.from({ length }, (_, i) => String.fromCharCode(33 + ((i * 7) % 90))).join("");

describe("qrMatrix", () => {
  it.each([
    ["17 ASCII bytes at L", ascii(17), "L", 21],
    ["18 ASCII bytes at L", ascii(18), "L", 25],
    ["17 bytes with a two-byte character at L", `${ascii(15)}ж`, "L", 25],
    ["14 ASCII bytes at M", ascii(14), "M", 21],
    ["a version-7 payload with version information", ascii(150), "L", 45],
    ["367 ASCII bytes at L", ascii(367), "L", 65],
    ["287 ASCII bytes at M", ascii(287), "M", 65],
    ["a lone surrogate", "ab\uD800cd", "L", 21],
    [
      "a desk-login link",
      "zun://desk-login?v=1&room=desk-AbCdEfGhIjKlMnOpQrStUvWxYz0&pk=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde&relay=wss%3A%2F%2Frelay-ru.zun.example%2Fws&exp=1765640000000&name=%D0%9F%D0%9A",
      "L",
      49,
    ],
  ] as const)("%s: read back by an independent decoder", (_, text, level, side) => {
    const matrix = qrMatrix(text, level);
    expect(matrix).toHaveLength(side);
    expect(matrix.every((row) => row.length === side)).toBe(true);
    expect(decode(matrix)).toEqual(new TextEncoder().encode(text));
  });

  it.each([
    ["", "L", "QR payload is empty"],
    ["x", "Q", "QR supports L or M"],
    ["x", "H", "QR supports L or M"],
    [ascii(368), "L", "QR payload exceeds version 12 capacity"],
    [ascii(288), "M", "QR payload exceeds version 12 capacity"],
    [`${ascii(365)}ж`, "L", "QR payload exceeds version 12 capacity"],
  ])("refuses %#", (text, level, message) => {
    expect(() => qrMatrix(text, level as "L")).toThrow(new RangeError(message));
  });

  it("is deterministic and hands out one frozen matrix per input", () => {
    const first = qrMatrix("https://zun.example/connect?ticket=ABCDEFGH");
    const again = qrMatrix("https://zun.example/connect?ticket=ABCDEFGH");
    expect(again).toBe(first);
    expect(Object.isFrozen(first) && Object.isFrozen(first[0])).toBe(true);
    for (let i = 0; i < 20; i += 1) qrMatrix(`flush ${i}`);
    const reencoded = qrMatrix("https://zun.example/connect?ticket=ABCDEFGH");
    expect(reencoded).not.toBe(first);
    expect(reencoded).toEqual(first);
  });

  it("uses the standard's codeword counts and format bits", () => {
    expect(Array.from({ length: 12 }, (_, i) => qrRawCodewords(i + 1))).toEqual([
      26, 44, 70, 100, 134, 172, 196, 242, 292, 346, 404, 466,
    ]);
    expect(qrFormatBits("L")).toBe(0x77c4);
    expect(qrFormatBits("M")).toBe(0x5412);
  });
});
