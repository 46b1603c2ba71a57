import { describe, expect, it } from "vitest";
import { base64UrlEncode } from "./base64url";
import { bulkFrameBytes, envelopeText } from "./bulkFrame";
import { FrameDecryptor, FrameEncryptor, type TypedFrame } from "./envelope";

const chunk = (size: number) => Uint8Array.from({ length: size }, (_, i) => (i * 31) & 0xff);

describe("bulk frames written around their base64 member", () => {
  it.each<[string, TypedFrame, number]>([
    ["an upload chunk", { t: "upload_chunk", id: "upload-1", seq: 7 }, 262_144],
    ["a chunk one byte past a group", { t: "upload_chunk", id: "upload-1", seq: 7 }, 262_145],
    ["a chunk two bytes past a group", { t: "upload_chunk", id: "ж\u2028\"", seq: 1 }, 2],
    ["an empty chunk", { t: "upload_chunk", id: "upload-1", seq: 0 }, 0],
  ])("%s reads back as the frame", (_name, frame, size) => {
    const data = chunk(size);
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bulkFrameBytes(frame, data));
    expect(text).toBe(JSON.stringify({ ...frame, data_b64: Buffer.from(data).toString("base64") }));
  });

  it("an envelope's text is the stringifier's, at every length past a group", () => {
    const nonce = Uint8Array.from({ length: 12 }, (_, i) => i * 9);
    for (const size of [0, 1, 2, 3, 4, 5, 100_001]) {
      const sealed = Uint8Array.from({ length: size }, (_, i) => (i * 17) & 0xff);
      expect(envelopeText(nonce, sealed)).toBe(JSON.stringify({ t: "e", n: base64UrlEncode(nonce), c: base64UrlEncode(sealed) }));
    }
  });

  it("frames sealed side by side each open as themselves, though they share their buffers", async () => {
    const key = Uint8Array.from({ length: 32 }, (_, i) => i + 1);
    const encryptor = new FrameEncryptor(key, "device", "c2s");
    const frames = [0, 1, 2, 3].map((seq) => ({ t: "upload_chunk", id: `upload-${seq}`, seq }));
    const data = frames.map((frame) => chunk(1000 + frame.seq * 300_000));
    const sealed = await Promise.all(frames.map((frame, i) => encryptor.encryptBulk(frame, data[i]!)));
    const texts = sealed.map((envelope) => envelope.text());
    const decryptor = new FrameDecryptor(key, "device", "c2s");
    expect(texts.map((text) => decryptor.decrypt(JSON.parse(text)))).toEqual(
      frames.map((frame, i) => ({ ...frame, data_b64: Buffer.from(data[i]!).toString("base64") })),
    );
  });
});
