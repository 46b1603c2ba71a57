// The command palette's items: built from agents, sessions, models, slash
// commands and actions, then ranked against what the user typed.
import type { ModelOption } from "../model/modelList";
import type { AgentSummary, SessionView } from "../snapshot";
import { transportLabel } from "./agentLabels";
import { keyHint } from "../components/keyHint";

export type PaletteCategory = "agent" | "session" | "model" | "command" | "action";

export interface PaletteItem {
  id: string;
  category: PaletteCategory;
  title: string;
  subtitle?: string;
  shortcut?: string;
  targetId: string;
  keywords?: string[];
}

export interface SlashCommand {
  command: string;
  description: string;
}

export interface PaletteAction {
  id: string;
  title: string;
  subtitle?: string;
  shortcut?: string;
  keywords?: string[];
}

export type PaletteModel = Pick<ModelOption, "id" | "label" | "provider">;

export const PALETTE_CATEGORY_ORDER: Readonly<Record<PaletteCategory, number>> = {
  agent: 0,
  action: 1,
  command: 2,
  session: 3,
  model: 4,
};

export const PALETTE_CATEGORY_LABELS: Readonly<Record<PaletteCategory, string>> = {
  agent: "Агент",
  session: "Диалог",
  model: "Модель",
  command: "Команда",
  action: "Действие",
};

export const DEFAULT_SLASH_COMMANDS: readonly SlashCommand[] = [
  { command: "/new", description: "Начать новый диалог" },
  { command: "/model", description: "Выбрать модель и уровень размышлений" },
  { command: "/clear", description: "Очистить текущий тред" },
  { command: "/status", description: "Проверить статус агента и узлов" },
  { command: "/skills", description: "Список активных навыков Hermes" },
];

export interface BuiltInActionState {
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  liveVoiceActive: boolean;
}

export function builtInPaletteActions(state: BuiltInActionState): PaletteAction[] {
  return [
    { id: "new-session", title: "Новый диалог", subtitle: "Создать чистую сессию с активным агентом", shortcut: keyHint("N") },
    { id: "toggle-sidebar", title: state.sidebarOpen ? "Скрыть панель сессий" : "Показать панель сессий", shortcut: keyHint("B") },
    { id: "toggle-inspector", title: state.inspectorOpen ? "Скрыть Инспектор" : "Открыть Инспектор", shortcut: keyHint("I") },
    { id: "open-search", title: "Поиск по текущему диалогу", shortcut: keyHint("F") },
    {
      id: "toggle-voice",
      title: state.liveVoiceActive ? "Завершить Живой голос" : "Начать Живой голос",
      subtitle: "Дуплексный голосовой звонок",
    },
    { id: "open-pairing", title: "Подключить нового агента", subtitle: "Локальный автопоиск, QR-код или ссылка" },
    { id: "open-channels", title: "Внешние каналы", subtitle: "Почта, Telegram, WhatsApp" },
    { id: "open-settings", title: "Настройки Zun Desktop", subtitle: "Темы, шрифты, горячие клавиши, безопасность" },
  ];
}

/** Offered only inside the desktop shell: a browser tab has no program to end. */
export const QUIT_PALETTE_ACTION: Readonly<PaletteAction> = {
  id: "quit-app",
  title: "Выйти из Zun Desktop",
  shortcut: "Ctrl+Q",
  keywords: ["выход", "закрыть", "quit", "exit"],
};

const PALETTE_AGENT_LIMIT = 10;
const AGENT_SHORTCUT_LIMIT = 9;

// Optional members are left out rather than set to undefined, so that the
// records compare and spread cleanly.
function withOptional(item: PaletteItem, subtitle: string | undefined, shortcut: string | undefined): PaletteItem {
  if (subtitle !== undefined) item.subtitle = subtitle;
  if (shortcut !== undefined) item.shortcut = shortcut;
  return item;
}

export function buildPaletteItems(
  agents: readonly AgentSummary[],
  sessions: readonly SessionView[],
  models: readonly PaletteModel[],
  slashCommands: readonly SlashCommand[] = DEFAULT_SLASH_COMMANDS,
  actions: readonly PaletteAction[] = [],
): PaletteItem[] {
  const items: PaletteItem[] = [];
  agents.slice(0, PALETTE_AGENT_LIMIT).forEach((agent, i) => {
    const transport = transportLabel(agent.transport, agent.latencyMs).label;
    const model = agent.modelLabel || agent.model;
    const subtitle = model ? `${transport} · ${model}` : transport;
    const shortcut = i < AGENT_SHORTCUT_LIMIT ? keyHint(String(i + 1)) : undefined;
    items.push(
      withOptional(
        {
          id: `agent:${agent.id}`,
          category: "agent",
          title: agent.name,
          targetId: agent.id,
          keywords: [agent.name, agent.transport, agent.model ?? "", agent.provider ?? ""],
        },
        subtitle,
        shortcut,
      ),
    );
  });
  for (const session of sessions) {
    items.push({
      id: `session:${session.id}`,
      category: "session",
      title: session.title,
      subtitle: session.preview,
      targetId: session.id,
      keywords: [session.title, session.preview, session.pinned ? "закреплен" : ""],
    });
  }
  for (const model of models) {
    items.push({
      id: `model:${model.id}`,
      category: "model",
      title: model.label,
      subtitle: model.provider,
      targetId: model.id,
      keywords: [model.id, model.label, model.provider],
    });
  }
  for (const slash of slashCommands) {
    items.push({
      id: `cmd:${slash.command}`,
      category: "command",
      title: slash.command,
      subtitle: slash.description,
      targetId: slash.command,
      keywords: [slash.command, slash.description],
    });
  }
  for (const action of actions) {
    items.push(
      withOptional(
        { id: `action:${action.id}`, category: "action", title: action.title, targetId: action.id, keywords: action.keywords ?? [] },
        action.subtitle,
        action.shortcut,
      ),
    );
  }
  return items;
}

const WORD_BOUNDARY = /[\s/_.:-]/u;

function fold(text: string): string {
  return text.toLocaleLowerCase("ru-RU");
}

export function scorePaletteMatch(text: string, query: string): number {
  const haystack = fold(text);
  const needle = fold(query);
  if (needle === "") return 1;
  if (haystack === needle) return 1000;
  if (haystack.startsWith(needle)) return 800;
  const at = haystack.indexOf(needle);
  if (at >= 0) return WORD_BOUNDARY.test(haystack.charAt(at - 1)) ? 650 - at : 500 - at;
  // Letters in order with gaps: consecutive runs weigh more.
  const wanted = Array.from(needle);
  let matched = 0;
  let run = 0;
  let score = 0;
  for (const char of haystack) {
    if (matched < wanted.length && char === wanted[matched]) {
      matched += 1;
      run += 1;
      score += 10 + 4 * run;
    } else {
      run = 0;
    }
  }
  return matched === wanted.length ? score : 0;
}

const PREFIX_FILTERS: Readonly<Record<string, PaletteCategory>> = { "@": "agent", "#": "session" };

function byCategory(a: PaletteItem, b: PaletteItem): number {
  return PALETTE_CATEGORY_ORDER[a.category] - PALETTE_CATEGORY_ORDER[b.category];
}

function itemScore(item: PaletteItem, term: string): number {
  const keywordBest = (item.keywords ?? []).reduce((best, keyword) => Math.max(best, scorePaletteMatch(keyword, term)), 0);
  const subtitle = item.subtitle === undefined ? 0 : scorePaletteMatch(item.subtitle, term);
  return Math.max(2 * scorePaletteMatch(item.title, term), subtitle, keywordBest);
}

export function searchPalette(items: readonly PaletteItem[], query: string): PaletteItem[] {
  const trimmed = query.trim();
  let pool: readonly PaletteItem[] = items;
  let term = trimmed;
  const lead = trimmed.charAt(0);
  if (lead === "/") {
    pool = items.filter((item) => item.category === "command");
  } else if (PREFIX_FILTERS[lead] !== undefined) {
    const category = PREFIX_FILTERS[lead];
    pool = items.filter((item) => item.category === category);
    term = trimmed.slice(1).trim();
  }
  // Array sort is stable, so equal ranks keep the build order.
  if (term === "") return [...pool].sort(byCategory);
  return pool
    .map((item) => ({ item, score: itemScore(item, term) }))
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || byCategory(a.item, b.item))
    .map((entry) => entry.item);
}
