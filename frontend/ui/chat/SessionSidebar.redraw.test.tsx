// @vitest-environment happy-dom
// A message changes one session's preview while the window hands the sidebar
// new session records and new handlers: only rows whose text changed are drawn again.
import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { SessionView } from "../snapshot";
import { fakeAgent, fakeSession } from "../../testing/workspaceFixtures";
import { SessionSidebar } from "./SessionSidebar";

const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock("../components/DisplayName", async (importOriginal) => {
  const real = await importOriginal<typeof import("../components/DisplayName")>();
  return {
    ...real,
    DisplayName: (props: Parameters<typeof real.DisplayName>[0]) => {
      drawn.set(props.text, (drawn.get(props.text) ?? 0) + 1);
      return real.DisplayName(props);
    },
  };
});

const NOW = new Date(2025, 2, 15, 12, 0, 0).getTime();
const MINUTE = 60_000;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  drawn.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const base = (): SessionView[] => [
  fakeSession("s1", NOW - 30_000, { title: "Сервер", preview: "логи за вчера" }),
  fakeSession("s2", NOW - 5 * MINUTE, { title: "Покупки", preview: "хлеб", unreadCount: 1 }),
  fakeSession("s3", NOW - 2 * 24 * 60 * MINUTE, { title: "Отпуск", preview: "билеты", pinned: true }),
];

interface Case {
  name: string;
  /** Minutes passing before the second render. */
  later: number;
  change: (sessions: SessionView[]) => void;
  redrawn: string[];
  texts: (row: (title: string) => HTMLElement) => void;
}

const cases: Case[] = [
  {
    name: "a new message in the active session",
    later: 0,
    change: (sessions) => (sessions[0]!.preview = "новое сообщение"),
    redrawn: ["Сервер"],
    texts: (row) => expect(row("Сервер").querySelector(".zun-session-preview")?.textContent).toBe("новое сообщение"),
  },
  {
    name: "nothing changed",
    later: 0,
    change: () => undefined,
    redrawn: [],
    texts: () => undefined,
  },
  {
    name: "a minute passing changes only the times that read differently",
    later: 1,
    change: () => undefined,
    redrawn: ["Сервер", "Покупки"],
    texts: (row) => {
      expect(row("Сервер").querySelector(".zun-session-time")?.textContent).toBe("1 мин");
      expect(row("Покупки").querySelector(".zun-session-time")?.textContent).toBe("6 мин");
    },
  },
  {
    name: "an unread count and a pin",
    later: 0,
    change: (sessions) => {
      sessions[1]!.unreadCount = 2;
      sessions[2]!.pinned = false;
    },
    redrawn: ["Покупки", "Отпуск"],
    texts: (row) => expect(row("Покупки").textContent).toContain("2"),
  },
];

it.each(cases)("draws again only the rows whose text changed: $name", ({ later, change, redrawn, texts }) => {
  const props = { agent: fakeAgent("a1"), activeSessionId: "s1", iconStyle: "icons3d", onNewSession: vi.fn() };
  const first = vi.fn();
  const view = render(<SessionSidebar {...props} sessions={base()} onSelectSession={first} onTogglePinSession={vi.fn()} />);
  drawn.clear();
  vi.setSystemTime(NOW + later * MINUTE);
  const next = base();
  change(next);
  const second = vi.fn();
  view.rerender(<SessionSidebar {...props} sessions={next} onSelectSession={second} onTogglePinSession={vi.fn()} />);

  expect([...drawn.keys()].filter((text) => text !== fakeAgent("a1").name).sort()).toEqual([...redrawn].sort());
  const row = (title: string): HTMLElement =>
    [...view.container.querySelectorAll<HTMLElement>(".zun-session-item")].find(
      (item) => item.querySelector(".zun-session-title")?.textContent === title,
    )!;
  texts(row);
  // A row that was not drawn again still calls the window's current handler.
  fireEvent.click(row("Отпуск"));
  expect(second).toHaveBeenCalledWith("s3");
  expect(first).not.toHaveBeenCalled();
});
