// Runs in the browser: the workspace with long conversations of two agents,
// laid out by the real style sheet, and the changes a test makes to them.
import { render } from "preact";
import { useState } from "preact/hooks";
import { WorkspaceShell } from "../../ui/chat/WorkspaceShell";
import type { AgentSummary, MessageView } from "../../ui/snapshot";
import { QUIET_WORKSPACE } from "./screensPage";

const AGENTS: AgentSummary[] = [
  { id: "a1", name: "Домашний сервер", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" },
  { id: "a2", name: "Рабочий агент", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" },
];

const CODE = "```python\ndef total(rows):\n    return sum(row.amount for row in rows)\n```";
const TABLE = "| Месяц | Выручка |\n|---|--:|\n| Январь | 1 200 000 |\n| Февраль | 1 350 000 |";

// Rows of different heights: one line, a few paragraphs, code, a table.
export function messageText(i: number): string {
  switch (i % 5) {
    case 1:
      return `Ответ ${i}. Выручка выросла за счёт новых клиентов.\n\nВторой абзац с подробностями, который занимает больше одной строки, когда окно узкое, и ещё немного текста.`;
    case 2:
      return `Код ${i}:\n\n${CODE}`;
    case 3:
      return `Итоги ${i}:\n\n${TABLE}`;
    default:
      return `Сообщение ${i}`;
  }
}

function rows(agentId: string, from: number, count: number, marks: Record<number, string>): MessageView[] {
  return Array.from({ length: count }, (_, k) => {
    const i = from + k;
    const mark = marks[i];
    return {
      id: `${agentId}-${i}`,
      agentId,
      sessionId: "s",
      role: i % 2 === 0 ? "user" : "assistant",
      text: mark ? `${messageText(i)} ${mark}` : messageText(i),
      createdAt: 1_700_000_000_000 + i * 60_000,
    };
  });
}

type Lists = Record<string, MessageView[]>;
let change: ((update: (lists: Lists) => Lists) => void) | null = null;
let select: ((agentId: string) => void) | null = null;

function Harness({ initial }: { initial: Lists }) {
  const [lists, setLists] = useState(initial);
  const [active, setActive] = useState("a1");
  change = (update) => setLists(update);
  select = setActive;
  return (
    <WorkspaceShell
      {...QUIET_WORKSPACE}
      agents={AGENTS}
      activeAgentId={active}
      onSelectAgent={setActive}
      sessions={[]}
      activeSessionId="s"
      messages={lists[active] ?? []}
    />
  );
}

/** Mounts the workspace: `counts` messages per agent, numbered from `from`, with words put into some of them. */
export function mountLongChat(counts: Record<string, number>, marks: Record<number, string> = {}, from = 0): void {
  const element = document.createElement("div");
  element.style.height = "100vh";
  document.body.replaceChildren(element);
  const initial: Lists = {};
  for (const [agentId, count] of Object.entries(counts)) initial[agentId] = rows(agentId, from, count, marks);
  render(<Harness initial={initial} />, element);
}

/** The agent's message arrives: appended, or, with the id of the last one, replacing it (a draft that grows). */
export function receive(agentId: string, id: string, text: string): void {
  change?.((lists) => {
    const list = lists[agentId] ?? [];
    const message: MessageView = { id, agentId, sessionId: "s", role: "assistant", text, createdAt: Date.now() };
    const next = list.at(-1)?.id === id ? [...list.slice(0, -1), message] : [...list, message];
    return { ...lists, [agentId]: next };
  });
}

/** A history page with `count` messages older than the ones shown. */
export function receiveEarlier(agentId: string, count: number): void {
  change?.((lists) => {
    const list = lists[agentId] ?? [];
    const first = Number(list[0]?.id.split("-")[1] ?? 0);
    return { ...lists, [agentId]: [...rows(agentId, first - count, count, {}), ...list] };
  });
}

export function showAgent(agentId: string): void {
  select?.(agentId);
}
