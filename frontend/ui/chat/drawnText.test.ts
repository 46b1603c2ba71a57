import { describe, expect, it } from "vitest";
import { MARKS_PER_CHARACTER, withFewMarks } from "./drawnText";

const ACUTE = "\u0301";

describe("withFewMarks", () => {
  const cases: [string, string, string][] = [
    ["text without marks stands", "Привет, world", "Привет, world"],
    ["a character with thousands of marks keeps the first few", "a" + ACUTE.repeat(100_000) + "b", "a" + ACUTE.repeat(MARKS_PER_CHARACTER) + "b"],
    ["each character is counted on its own", ("x" + ACUTE.repeat(9)).repeat(3), ("x" + ACUTE.repeat(MARKS_PER_CHARACTER)).repeat(3)],
    ["Vietnamese written with two marks stands", "e\u0323\u0302 o\u031b\u0301", "e\u0323\u0302 o\u031b\u0301"],
    ["pointed Hebrew stands", "\u05e9\u05c1\u05b8\u05bc\u0591", "\u05e9\u05c1\u05b8\u05bc\u0591"],
    ["a keycap emoji stands", "1\ufe0f\u20e3", "1\ufe0f\u20e3"],
  ];
  it.each(cases)("%s", (_name, text, drawn) => {
    expect(withFewMarks(text)).toBe(drawn);
  });
});
