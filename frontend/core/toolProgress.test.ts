import { describe, expect, it } from "vitest";
import { isBackgroundProcessNotice, isToolProgressMessage } from "./toolProgress";

describe("isToolProgressMessage", () => {
  it.each<[string, string, boolean]>([
    ["books then Reading, after leading blanks", "   \u{1F4DA}Reading notes.md", true],
    ["books, a blank and lower-case reading", "\u{1F4DA} reading notes.md", false],
    ["open book", "\u{1F4D6} Reading a.txt", true],
    ["magnifying glass and a blank", "\u{1F50D} query", true],
    ["magnifying glass without a blank", "\u{1F50D}query", false],
    ["computer and terminal", "\u{1F4BB}terminal: ls", true],
    ["computer and Terminal", "\u{1F4BB} Terminal", false],
    ["pencil with its selector", "\u{270F}\u{FE0F} edit a.ts", true],
    ["pencil without its selector", "\u{270F} edit a.ts", false],
    ["memo", "\u{1F4DD} writing", true],
    ["globe", "\u{1F310} https://x", true],
    ["hourglass, Working and an em dash", "\u{23F3} Working \u{2014} build", true],
    ["hourglass with no blanks", "\u{23F3}Working\u{2014}x", true],
    ["hourglass with a hyphen-minus", "\u{23F3} Working - build", false],
    ["wrench", "\u{1F527} tool", true],
    ["brain", "\u{1F9E0} thinking", true],
    ["a symbol in the middle", "see \u{1F527} tool", false],
    ["a plain reply", "Готово.", false],
    ["a background-process notice", "[IMPORTANT: Background process 42 finished]", true],
  ])("%s → %s", (_name, text, expected) => {
    expect(isToolProgressMessage(text)).toBe(expected);
  });
});

describe("isBackgroundProcessNotice", () => {
  it.each<[string, boolean]>([
    ["[IMPORTANT: Background process done", true],
    ["  [important:background PROCESS: x", true],
    ["[IMPORTANT: Background process]", true],
    ["[IMPORTANT:   background process", true],
    ["[IMPORTANT: Background processes running", false],
    ["IMPORTANT: Background process", false],
    ["[IMPORTANT: Foreground process", false],
  ])("%j → %s", (text, expected) => {
    expect(isBackgroundProcessNotice(text)).toBe(expected);
  });
});
