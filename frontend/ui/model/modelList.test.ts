import { describe, expect, it } from "vitest";
import { formatContextWindow, reasoningLevelOf, sortModelsForPicker, stepListIndex, toggleFavorite, type ModelOption } from "./modelList";
import { providerInitials, providerLogoPath } from "./providerLogo";

const model = (id: string, label: string, provider = "openai"): ModelOption => ({ id, label, provider });

describe("sortModelsForPicker", () => {
  const models = [
    model("gpt-4o", "GPT-4o"),
    model("sonnet", "Сонет", "anthropic"),
    model("haiku", "Хайку", "anthropic"),
    model("qwen-max", "Qwen Max", "dashscope"),
    model("ёж", "ёж", "local"),
    model("elk", "ель", "local"),
  ];
  const ids = (rows: ModelOption[]) => rows.map((row) => row.id);

  it("puts favourites first in their own order and the rest by Russian collation", () => {
    // Code points would put Latin before Cyrillic and ё after я.
    expect(ids(sortModelsForPicker(models, ["haiku", "gpt-4o", "haiku", "unknown"], ""))).toEqual([
      "haiku",
      "gpt-4o",
      "ёж",
      "elk",
      "sonnet",
      "qwen-max",
    ]);
  });

  it.each([
    ["label, any case", "  СОН ", ["sonnet"]],
    ["id", "max", ["qwen-max"]],
    ["provider", "ANTHROP", ["sonnet", "haiku"]],
    ["nothing", "zzz", []],
  ])("filters by %s", (_name, query, expected) => {
    expect(ids(sortModelsForPicker(models, [], query)).sort()).toEqual([...expected].sort());
  });

  it("does not reorder the caller's list", () => {
    const copy = [...models];
    sortModelsForPicker(models, ["elk"], "");
    expect(models).toEqual(copy);
  });
});

describe("toggleFavorite", () => {
  const six = ["a", "b", "c", "d", "e", "f"];
  it.each([
    ["appends a new id", ["a"], "b", 6, { nextFavorites: ["a", "b"], added: true, removed: false, limitReached: false }],
    ["removes a present id", ["a", "b"], "a", 6, { nextFavorites: ["b"], added: false, removed: true, limitReached: false }],
    ["refuses a seventh", six, "g", 6, { nextFavorites: six, added: false, removed: false, limitReached: true }],
    ["removes one of six", six, "c", 6, { nextFavorites: ["a", "b", "d", "e", "f"], added: false, removed: true, limitReached: false }],
    ["drops duplicates before counting", ["a", "a", "b"], "c", 3, { nextFavorites: ["a", "b", "c"], added: true, removed: false, limitReached: false }],
    ["removes every copy", ["a", "b", "a"], "a", 6, { nextFavorites: ["b"], added: false, removed: true, limitReached: false }],
  ])("%s", (_name, favorites, id, limit, expected) => {
    expect(toggleFavorite(favorites, id, limit)).toEqual(expected);
  });
});

describe("stepListIndex", () => {
  it.each([
    [0, 0, 1, -1],
    [3, 0, -1, -1],
    [-1, 3, 1, 0],
    [-1, 3, -1, 0],
    [7, 3, -1, 0],
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -1, 0],
  ] as const)("from %i of %i by %i gives %i", (index, count, direction, expected) => {
    expect(stepListIndex(index, count, direction)).toBe(expected);
  });
});

describe("formatContextWindow", () => {
  it.each([
    [undefined, undefined],
    [0, undefined],
    [-5, undefined],
    [Number.NaN, undefined],
    [8192, "8K"],
    [200_000, "200K"],
    [999_400, "999K"],
    [1_000_000, "1M"],
    [1_500_000, "1.5M"],
    [2_000_000, "2M"],
    [1_048_576, "1.0M"],
  ])("%s tokens show as %s", (tokens, expected) => {
    expect(formatContextWindow(tokens)).toBe(expected);
  });
});

describe("provider logos", () => {
  it.each([
    ["Claude", "claude"],
    [" OpenAI ", "openai"],
    ["azure-openai", "openai"],
    ["github-copilot-gpt", "openai"],
    ["codex-cli", "openai"],
    ["bedrock-claude", "anthropic"],
    ["google-ai-studio", "gemini"],
    ["vertex", "gemini"],
    ["deepseek-chat", "deepseek"],
    ["alibaba", "qwen"],
    ["DashScope", "qwen"],
    ["local-ollama", "ollama"],
    ["my-vllm", "vllm"],
    ["minimax-cn", "minimax"],
    ["My Cloud!", "mycloud"],
    ["x/../../etc", "xetc"],
    ["Мой облако", "openai"],
    ["", "openai"],
  ])("%j uses %s", (provider, name) => {
    expect(providerLogoPath(provider)).toBe(`/assets/providers/${name}.png`);
  });

  it.each([
    ["My Cloud!", "MY"],
    ["  x", "X"],
    ["яндекс", "ЯН"],
    ["", "AI"],
    ["   ", "AI"],
  ])("initials of %j are %s", (provider, initials) => {
    expect(providerInitials(provider)).toBe(initials);
  });
});

describe("reasoningLevelOf", () => {
  it.each([
    ["high", "high"],
    ["max", "max"],
    ["HIGH", "off"],
    ["extreme", "off"],
    [undefined, "off"],
    [3, "off"],
  ])("%j shows as %s", (value, level) => {
    expect(reasoningLevelOf(value)).toBe(level);
  });
});
