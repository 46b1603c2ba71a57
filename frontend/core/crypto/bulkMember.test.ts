import { describe, expect, it } from "vitest";
import { BULK_MEMBER_MIN_BYTES, innerFrameApart, joinedFrame } from "./bulkMember";
import { utf8Encode } from "./bytes";
import { innerFrame } from "./envelopeShape";

const long = "QUJD".repeat(BULK_MEMBER_MIN_BYTES / 2);
const other = "WFla".repeat(BULK_MEMBER_MIN_BYTES / 2);
const short = "QUJD".repeat(10);

function read(open: () => unknown): { frame: unknown } | { error: true } {
  try {
    return { frame: open() };
  } catch {
    return { error: true };
  }
}

// Each text is read both ways: apart and joined again, the frame must be the one a whole reading gives, failures included.
const cases: Array<[what: string, text: string | Uint8Array, apart: boolean]> = [
  ["a picture, the base64 last", `{"t":"image","id":"p1","mime":"image/png","data_b64":"${long}"}`, true],
  ["the base64 first, with spaces around", `{ "data_b64" : "${long}", "t":"image" }`, false],
  ["the base64 first", `{"data_b64":"${long}","t":"image","caption":"подпись \\"в кавычках\\""}`, true],
  ["a member of the same name deeper, after the one that counts", `{"t":"image","data_b64":"${long}","x":{"data_b64":"${other}"}}`, false],
  ["only deeper", `{"t":"image","x":{"data_b64":"${long}"}}`, false],
  ["the name twice at the top: the last counts", `{"t":"image","data_b64":"${other}","data_b64":"${long}"}`, true],
  ["the name twice, the last one short", `{"t":"image","data_b64":"${long}","data_b64":"${short}"}`, false],
  ["a short member", `{"t":"image","data_b64":"${short}","caption":"${"я".repeat(BULK_MEMBER_MIN_BYTES)}"}`, false],
  ["escapes in the member", `{"t":"image","data_b64":"${long}\\u0041"}`, false],
  ["letters beyond ASCII in the member", `{"t":"image","data_b64":"${long}é"}`, false],
  ["a longer key ending in the name", `{"t":"image","xdata_b64":"${long}"}`, false],
  ["the name inside a caption", `{"t":"image","caption":"\\"data_b64\\":\\"${long}"}`, false],
  ["not closed", `{"t":"image","data_b64":"${long}`, false],
  ["no type", `{"data_b64":"${long}"}`, false],
  ["not JSON around the member", `{"t":"image",,"data_b64":"${long}"}`, false],
  ["broken UTF-8 around the member", Uint8Array.from([...utf8Encode(`{"t":"image","c":"`), 0xc3, ...utf8Encode(`","data_b64":"${long}"}`)]), false],
];

describe("a frame read with its long base64 apart", () => {
  it.each(cases)("%s", (_what, text, apart) => {
    const plaintext = typeof text === "string" ? utf8Encode(text) : text;
    const whole = read(() => innerFrame(plaintext));
    const split = read(() => innerFrameApart(plaintext));
    expect("error" in split ? split : { frame: joinedFrame(split.frame as ReturnType<typeof innerFrameApart>) }).toEqual(whole);
    if (!("error" in split)) expect((split.frame as ReturnType<typeof innerFrameApart>).member !== undefined).toBe(apart);
  });

  it("gives the member's bytes as they lie in the plaintext, not a copy", () => {
    const plaintext = utf8Encode(`{"t":"image","data_b64":"${long}"}`);
    const { frame, member } = innerFrameApart(plaintext);
    expect(frame).toEqual({ t: "image" });
    expect(member?.bytes.buffer).toBe(plaintext.buffer);
    expect(member?.bytes.length).toBe(long.length);
  });
});
