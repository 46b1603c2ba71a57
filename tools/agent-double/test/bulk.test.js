import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { Opener, Sealer } from "../src/crypto.js";
import { BULK_BYTES, bulkBytes, envelopeOfBytes } from "../src/bulk.js";

const key = Buffer.alloc(32, 7);
const chunk = Buffer.from(Array.from({ length: 200_000 }, (_, i) => (i * 7) & 255));
const b64 = chunk.toString("base64");

// What the text path makes of a message, and what the byte path makes of it: the same frame, or the same refusal.
function both(text) {
  const read = (viaBytes) => {
    const opener = new Opener(key, "dev", "c2s");
    try {
      const envelope = (viaBytes ? envelopeOfBytes(Buffer.from(text)) : null) ?? JSON.parse(text);
      const frame = opener.open(envelope);
      return { frame: { ...frame, data_b64: frame.data_b64 }, bytes: frame.t === "upload_chunk" ? bulkBytes(frame) : null, viaBytes: BULK_BYTES in frame };
    } catch (failure) {
      return { error: failure.message };
    }
  };
  return [read(false), read(true)];
}

const sealedText = (plaintext) => JSON.stringify(new Sealer(key, "dev", "c2s", Buffer.alloc(4, 1)).seal(plaintext));

describe("a large frame read as bytes", () => {
  const cases = [
    ["an upload chunk", JSON.stringify({ t: "upload_chunk", id: "u", seq: 3, data_b64: b64 }), true],
    ["the member not last", JSON.stringify({ t: "upload_chunk", data_b64: b64, id: "u", seq: 3 }), false],
    ["the member's name inside an earlier text", JSON.stringify({ t: "upload_chunk", id: ',"data_b64":"', seq: 0, data_b64: b64 }), true],
    ["a symbol outside base64", JSON.stringify({ t: "upload_chunk", id: "u", seq: 0, data_b64: `${b64.slice(0, -4)}A*AA` }), false],
    ["padding inside", JSON.stringify({ t: "upload_chunk", id: "u", seq: 0, data_b64: `AA==${b64}` }), false],
    ["a member twice", `{"t":"upload_chunk","data_b64":"AAAA","id":"u","seq":0,"data_b64":"${b64}"}`, true],
  ];
  for (const [name, plaintext, viaBytes] of cases) {
    it(`${name}: as the text path reads it`, () => {
      const [text, bytes] = both(sealedText(plaintext));
      assert.equal(text.error, undefined);
      assert.deepEqual(bytes.frame, text.frame);
      if (text.bytes) assert.ok(bytes.bytes.equals(text.bytes));
      assert.equal(bytes.viaBytes, viaBytes);
    });
  }

  it("refuses what the text path refuses", () => {
    const good = sealedText(JSON.stringify({ t: "upload_chunk", id: "u", seq: 0, data_b64: b64 }));
    const envelope = JSON.parse(good);
    // The last symbol of the sealed text carries spare bits when its length is 2 or 3 past a group.
    const spare = envelope.c.length % 4 === 0 ? null : envelope.c.slice(0, -1) + (envelope.c.at(-1) === "B" ? "C" : "B");
    const broken = [
      JSON.stringify({ ...envelope, c: `${envelope.c.slice(0, 1000)}*${envelope.c.slice(1001)}` }),
      JSON.stringify({ ...envelope, c: `${envelope.c}A` }),
      JSON.stringify({ ...envelope, c: envelope.c.slice(0, -20) }),
      ...(spare ? [JSON.stringify({ ...envelope, c: spare })] : []),
    ];
    for (const text of broken) {
      const [viaText, viaBytes] = both(text);
      assert.ok(viaText.error, text.slice(-30));
      assert.ok(viaBytes.error, text.slice(-30));
    }
  });
});
