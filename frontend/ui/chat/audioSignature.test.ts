import { describe, expect, it } from "vitest";
import { looksLikeAudio } from "./audioSignature";

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const bytes = (...parts: number[][]) => Uint8Array.from(parts.flat());

describe("whether a voice note's bytes are a sound", () => {
  it.each<[string, Uint8Array, boolean]>([
    ["an Ogg page", bytes(ascii("OggS"), [0, 2]), true],
    ["a WAVE file", bytes(ascii("RIFF"), [36, 0, 0, 0], ascii("WAVEfmt ")), true],
    ["an MP3 with a tag", bytes(ascii("ID3"), [4, 0]), true],
    ["an MP3 starting at a frame", bytes([0xff, 0xfb, 0x90, 0x64]), true],
    ["an AAC stream", bytes([0xff, 0xf1, 0x50, 0x80]), true],
    ["an M4A", bytes([0, 0, 0, 0x20], ascii("ftypM4A ")), true],
    ["a WebM", bytes([0x1a, 0x45, 0xdf, 0xa3, 0x9f]), true],
    ["a FLAC", bytes(ascii("fLaC"), [0]), true],
    ["an AMR", bytes(ascii("#!AMR\n")), true],
    ["a PNG labelled as audio", bytes([0x89], ascii("PNG\r\n\x1a\n")), false],
    ["a JPEG", bytes([0xff, 0xd8, 0xff, 0xe0]), false],
    ["a WebP, which is RIFF too", bytes(ascii("RIFF"), [36, 0, 0, 0], ascii("WEBPVP8 ")), false],
    ["plain text", bytes(ascii("this is plain text, not a voice note")), false],
    ["nothing", bytes(), false],
  ])("%s", (_name, data, audio) => {
    expect(looksLikeAudio(data)).toBe(audio);
  });
});
