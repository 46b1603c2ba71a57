import { describe, expect, it } from "vitest";
import type { AgentSummary, SessionView } from "../snapshot";
import {
  buildPaletteItems,
  builtInPaletteActions,
  DEFAULT_SLASH_COMMANDS,
  scorePaletteMatch,
  searchPalette,
  type PaletteItem,
} from "./commandPalette";

function agent(id: string, name: string, extra: Partial<AgentSummary> = {}): AgentSummary {
  return { id, name, online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan", ...extra };
}

function session(id: string, title: string, extra: Partial<SessionView> = {}): SessionView {
  return { id, title, agentId: "a1", preview: "", updatedAt: 0, ...extra };
}

const closedPanels = { sidebarOpen: false, inspectorOpen: false, liveVoiceActive: false };

describe("scorePaletteMatch", () => {
  it.each<[string, string, number]>([
    ["Новый диалог", "", 1],
    ["Новый диалог", "НОВЫЙ ДИАЛОГ", 1000],
    ["Новый диалог", "нов", 800],
    ["Новый диалог", "диалог", 644],
    ["Новый диалог", "ый", 497],
    ["agent_one", "one", 644],
    ["/skills", "skills", 649],
    ["Новый диалог", "нд", 28],
    ["Новый диалог", "нвд", 42],
    ["Новый диалог", "дн", 0],
    ["abc", "abcd", 0],
  ])("%s against %s", (text, query, expected) => {
    expect(scorePaletteMatch(text, query)).toBe(expected);
  });
});

describe("buildPaletteItems", () => {
  it("describes agents with their transport, model and position shortcut, the first ten only", () => {
    const agents = Array.from({ length: 11 }, (_, i) => agent(`a${i + 1}`, `Agent ${i + 1}`));
    agents[0] = agent("a1", "Alpha", { transport: "relay-se", latencyMs: 41.6, model: "gpt-x", provider: "openai" });
    const items = buildPaletteItems(agents, [], []).filter((item) => item.category === "agent");
    expect(items).toHaveLength(10);
    expect(items[0]).toEqual({
      id: "agent:a1",
      category: "agent",
      title: "Alpha",
      subtitle: "Relay SE · 42 мс · gpt-x",
      shortcut: "⌘1",
      targetId: "a1",
      keywords: ["Alpha", "relay-se", "gpt-x", "openai"],
    });
    expect(items[1]).toMatchObject({ subtitle: "LAN", shortcut: "⌘2", keywords: ["Agent 2", "lan", "", ""] });
    expect(items[9]!.shortcut).toBeUndefined();
  });

  it("lists sessions, models, commands and actions in that order after the agents", () => {
    const items = buildPaletteItems(
      [agent("a1", "Alpha")],
      [session("s1", "План", { preview: "черновик", pinned: true }), session("s2", "Отчёт")],
      [{ id: "m1", label: "Model One", provider: "acme" }],
      [{ command: "/new", description: "Начать новый диалог" }],
      [{ id: "x", title: "Экспорт", keywords: ["выгрузка"] }],
    );
    expect(items.map((item) => item.id)).toEqual(["agent:a1", "session:s1", "session:s2", "model:m1", "cmd:/new", "action:x"]);
    expect(items[1]).toMatchObject({ subtitle: "черновик", targetId: "s1", keywords: ["План", "черновик", "закреплен"] });
    expect(items[2]!.keywords).toEqual(["Отчёт", "", ""]);
    expect(items[3]).toMatchObject({ title: "Model One", subtitle: "acme", keywords: ["m1", "Model One", "acme"] });
    expect(items[4]).toMatchObject({ title: "/new", subtitle: "Начать новый диалог", targetId: "/new" });
    expect(items[5]).toEqual({ id: "action:x", category: "action", title: "Экспорт", targetId: "x", keywords: ["выгрузка"] });
  });

  it("titles the toggles by the panels' state", () => {
    const titles = (state: typeof closedPanels) => builtInPaletteActions(state).map((action) => action.title);
    expect(titles(closedPanels)).toEqual([
      "Новый диалог",
      "Показать панель сессий",
      "Открыть Инспектор",
      "Поиск по текущему диалогу",
      "Начать Живой голос",
      "Подключить нового агента",
      "Внешние каналы",
      "Настройки Zun Desktop",
    ]);
    const open = titles({ sidebarOpen: true, inspectorOpen: true, liveVoiceActive: true });
    expect(open.slice(1, 3)).toEqual(["Скрыть панель сессий", "Скрыть Инспектор"]);
    expect(open[4]).toBe("Завершить Живой голос");
  });
});

describe("searchPalette", () => {
  const items = buildPaletteItems(
    [agent("a1", "Alpha"), agent("a2", "Beta")],
    [session("s1", "Alpha plans")],
    [],
    DEFAULT_SLASH_COMMANDS,
    builtInPaletteActions(closedPanels),
  );
  const ids = (found: PaletteItem[]) => found.map((item) => item.id);

  it("with an empty query orders by category only, keeping build order within one", () => {
    const found = ids(searchPalette(items, "   "));
    expect(found.slice(0, 3)).toEqual(["agent:a1", "agent:a2", "action:new-session"]);
    expect(found.indexOf("cmd:/new")).toBeGreaterThan(found.indexOf("action:open-settings"));
    expect(found.at(-1)).toBe("session:s1");
  });

  it.each<[string, string[]]>([
    ["@", ["agent:a1", "agent:a2"]],
    ["@ bet", ["agent:a2"]],
    ["#", ["session:s1"]],
    ["# plans", ["session:s1"]],
    ["/mod", ["cmd:/model"]],
  ])("the prefix of %s restricts the category", (query, expected) => {
    expect(ids(searchPalette(items, query))).toEqual(expected);
  });

  it("ranks slash commands by score under a lone slash", () => {
    const found = searchPalette(items, "/");
    expect(found.every((item) => item.category === "command")).toBe(true);
    expect(found).toHaveLength(DEFAULT_SLASH_COMMANDS.length);
  });

  it("scores the title twice and takes the best field rather than their sum", () => {
    const one: PaletteItem[] = [
      { id: "subtitle", category: "action", title: "xнов", subtitle: "нов", targetId: "subtitle" },
      { id: "title", category: "action", title: "новая", targetId: "title" },
      { id: "weak", category: "action", title: "zzz", subtitle: "новая", targetId: "weak" },
    ];
    expect(searchPalette(one, "нов").map((item) => item.id)).toEqual(["title", "subtitle", "weak"]);
  });

  it("puts an agent before a session of equal score and drops what does not match", () => {
    expect(ids(searchPalette(items, "alpha")).slice(0, 2)).toEqual(["agent:a1", "session:s1"]);
    expect(searchPalette(items, "qqqq")).toEqual([]);
  });
});
