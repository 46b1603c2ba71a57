import { describe, expect, it } from "vitest";

import { dataUrlBytes } from "./attachmentSources";

// Data addresses as they come in the wild: line breaks, missing padding,
// percent-encoding; what cannot be read is refused in the person's words.
describe("dataUrlBytes", () => {
  it.each([
    ["padded", "data:image/png;base64,AAECAw==", [0, 1, 2, 3]],
    ["unpadded", "data:image/png;base64,AAECAw", [0, 1, 2, 3]],
    ["broken across lines", "data:image/png;base64,AAEC\r\nAw==", [0, 1, 2, 3]],
    ["bytes past Latin-1's letters", "data:application/octet-stream;base64,/4CA", [0xff, 0x80, 0x80]],
    ["percent-encoded", "data:text/plain,a%20%FF", [0x61, 0x20, 0xff]],
  ])("reads a %s address", (_, url, bytes) => {
    expect([...dataUrlBytes(url)]).toEqual(bytes);
  });

  it.each([
    ["a letter outside the alphabet", "data:image/png;base64,AA*C"],
    ["no comma", "data:image/png;base64"],
  ])("refuses %s", (_, url) => {
    expect(() => dataUrlBytes(url)).toThrow("Файл недоступен");
  });

  it("reads a picture of megabytes whole", () => {
    const bytes = new Uint8Array(2 * 1024 * 1024 + 1);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919) & 0xff;
    const read = dataUrlBytes(`data:image/png;base64,${Buffer.from(bytes).toString("base64")}`);
    expect(Buffer.from(read).equals(Buffer.from(bytes))).toBe(true);
  });
});
