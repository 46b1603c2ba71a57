import { describe, expect, it } from "vitest";
import { MARKS_PER_CHARACTER, drawnText, withFewMarks } from "./drawnText";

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

const RLO = "\u202e";
const LRO = "\u202d";
const PDF = "\u202c";
const LRI = "\u2066";
const RLI = "\u2067";
const PDI = "\u2069";

describe("direction controls as drawn", () => {
  const cases: [string, string, string][] = [
    ["an override closed in place stands", `a${RLO}abc${PDF}b`, `a${RLO}abc${PDF}b`],
    ["an isolate inside an embedding stands", `${RLO}x${LRI}y${PDI}z${PDF}`, `${RLO}x${LRI}y${PDI}z${PDF}`],
    ["Arabic quoted in Russian stands", `Он сказал: ${RLI}مرحبا${PDI}.`, `Он сказал: ${RLI}مرحبا${PDI}.`],
    [
      "overrides left open keep the first few and drop the rest with their closers",
      `${RLO}${LRI}abc${PDI}${LRO}`.repeat(4),
      `${RLO}${LRI}abc${PDI}${LRO}${RLO}${LRI}abc${PDI}${LRO}` + "abc".repeat(2),
    ],
    ["a closer with nothing to close is left out", `${PDF}${PDI}a`, "a"],
    ["an isolate's closer closes the embeddings opened inside it", `${LRI}${RLO}a${PDI}${PDF}b`, `${LRI}${RLO}a${PDI}b`],
    ["every line starts with nothing open", `${RLO.repeat(6)}\n${RLO.repeat(6)}`, `${RLO.repeat(4)}\n${RLO.repeat(4)}`],
  ];
  it.each(cases)("%s", (_name, text, drawn) => {
    expect(drawnText(text)).toBe(drawn);
  });
});
