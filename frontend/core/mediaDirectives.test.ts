import { describe, expect, it } from "vitest";
import { stripAssistantMediaDirectives } from "./mediaDirectives";

describe("stripAssistantMediaDirectives", () => {
  it.each([
    ["absolute path alone", "MEDIA:/tmp/out.png", ""],
    ["home path with text", "Вот файл\nMEDIA: ~/docs/report.pdf", "Вот файл"],
    ["windows drive", "see MEDIA:C:\\files\\a.wav done", "see  done"],
    ["web address", "MEDIA: https://example.org/a.mp3 ok", "ok"],
    ["backticked path", "MEDIA: `/srv/a b.png`", ""],
    ["double-quoted path", 'MEDIA: "/srv/a b.png" tail', "tail"],
    ["single-quoted path", "MEDIA: 'x y.ogg'", ""],
    ["bare name with known extension", "MEDIA: voice.opus", ""],
    ["bare name with unknown extension stays", "MEDIA: notes.docx", "MEDIA: notes.docx"],
    ["case-insensitive keyword", "media:/a.png text", "text"],
    ["not at a word start", "XMEDIA:/a.png", "XMEDIA:/a.png"],
    ["delivery markers", "[[audio_as_voice]] Привет [[AS_DOCUMENT]]", "Привет"],
    ["fenced block untouched", "```\nMEDIA:/a.png\n```", "```\nMEDIA:/a.png\n```"],
    ["tilde fence without close", "~~~sh\nMEDIA:/a.png", "~~~sh\nMEDIA:/a.png"],
    ["quoted line untouched", "> MEDIA:/a.png\nMEDIA:/b.png", "> MEDIA:/a.png"],
    ["inline code untouched", "use `MEDIA:/a.png` like this", "use `MEDIA:/a.png` like this"],
    ["double-quoted string untouched", 'say "MEDIA:/a.png" please', 'say "MEDIA:/a.png" please'],
    ["text with a NUL keeps it", "a\u00000\u0000b MEDIA:/x.png", "a\u00000\u0000b"],
  ])("%s", (_name, input, expected) => {
    expect(stripAssistantMediaDirectives(input)).toBe(expected);
  });
});
