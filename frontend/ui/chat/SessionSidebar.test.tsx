// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionView } from "../snapshot";
import { fakeAgent, fakeSession } from "../../testing/workspaceFixtures";
import { SessionSidebar, type SessionSidebarProps } from "./SessionSidebar";

const NOW = new Date(2025, 2, 15, 12, 0, 0).getTime();
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setup(sessions: SessionView[], overrides: Partial<SessionSidebarProps> = {}) {
  const props: SessionSidebarProps = {
    agent: fakeAgent("a1", { name: "Домашний" }),
    sessions,
    activeSessionId: "",
    iconStyle: "icons3d",
    onSelectSession: vi.fn(),
    onNewSession: vi.fn(),
    ...overrides,
  };
  const view = render(<SessionSidebar {...props} />);
  const list = () => view.container.querySelector(".zun-sidebar-list")!;
  const rows = () => [...view.container.querySelectorAll<HTMLElement>(".zun-session-item")];
  const titles = () => rows().map((row) => row.querySelector(".zun-session-title")?.textContent);
  const filter = screen.getByLabelText("Поиск по истории диалогов") as HTMLInputElement;
  const typeFilter = (text: string) => fireEvent.input(filter, { target: { value: text } });
  return { props, view, list, rows, titles, filter, typeFilter };
}

const sessions = [
  fakeSession("s1", NOW - 30_000, { title: "Сервер", preview: "логи за вчера" }),
  fakeSession("s2", NOW - 2 * HOUR, { title: "Покупки", preview: "", empty: true, unreadCount: 4 }),
  fakeSession("s3", NOW - 2 * DAY, { title: "Заметки о СЕРВЕРЕ", pinned: true }),
  fakeSession("s4", NOW - 10 * DAY, { title: "Отпуск", preview: "билеты" }),
];

describe("head", () => {
  it("names the agent, or says none is chosen", () => {
    const { view } = setup([]);
    expect(screen.getByRole("complementary", { name: "Диалоги агента" }).className).toBe("zun-sidebar");
    expect(view.container.querySelector(".zun-sidebar-agent-name")?.textContent).toBe("Домашний");
    cleanup();
    const other = setup([], { agent: null });
    expect(other.view.container.querySelector(".zun-sidebar-agent-name")?.textContent).toBe("Агент не выбран");
  });

  it("starts a new session", () => {
    const { props } = setup([]);
    // The key hint shows but is not read as part of the name.
    const button = screen.getByRole("button", { name: "Новый диалог" });
    expect(button.getAttribute("title")).toBe("Создать новый диалог (Cmd/Ctrl+N)");
    expect(button.textContent).toBe("Новый диалог⌘N");
    expect(button.querySelector("img")?.getAttribute("src")).toBe("/assets/icons3d/new_chat.png");
    expect(button.querySelector("img")?.getAttribute("width")).toBe("16");
    fireEvent.click(button);
    expect(props.onNewSession).toHaveBeenCalledTimes(1);
  });
});

describe("list", () => {
  it("puts pinned sessions under their own heading, then the others newest first", () => {
    const { list, titles } = setup(sessions);
    expect(titles()).toEqual(["Заметки о СЕРВЕРЕ", "Сервер", "Покупки", "Отпуск"]);
    const headings = [...list().querySelectorAll(".zun-sidebar-section-label")].map((h) => h.textContent);
    expect(headings).toEqual(["Закреплённые", "Диалоги"]);
  });

  it("has no headings without pinned sessions", () => {
    const { list, titles } = setup(sessions.filter((s) => !s.pinned));
    expect(titles()).toEqual(["Сервер", "Покупки", "Отпуск"]);
    expect(list().querySelectorAll(".zun-sidebar-section-label")).toHaveLength(0);
  });

  it("shows each row's time, preview and unread count; a session not known to be empty has a blank preview", () => {
    const { rows } = setup(sessions);
    const shown = rows().map((row) => ({
      time: row.querySelector(".zun-session-time")?.textContent,
      preview: row.querySelector(".zun-session-preview")?.textContent,
      unread: row.querySelector(".zun-session-preview + span")?.textContent ?? null,
    }));
    expect(shown).toEqual([
      { time: "13.03", preview: "", unread: null },
      { time: "только что", preview: "логи за вчера", unread: null },
      { time: "2 ч", preview: "Пустой диалог", unread: "Непрочитанных: 4" },
      { time: "05.03", preview: "билеты", unread: null },
    ]);
  });

  it("moves each row's time on while the window sits idle", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(NOW);
    const { rows } = setup([fakeSession("s1", NOW - 30_000, { title: "Сервер" })]);
    const time = () => rows()[0]?.querySelector(".zun-session-time")?.textContent;
    expect(time()).toBe("только что");
    await act(() => {
      vi.advanceTimersByTime(4 * MINUTE);
    });
    expect(time()).toBe("4 мин");
  });

  it("names each row by its title and reads its preview, unread count and time as its description", () => {
    setup(sessions);
    const described = (title: string) => screen.getByRole("button", { name: title }).getAttribute("aria-describedby");
    expect(screen.getByRole("button", { name: "Сервер", description: "логи за вчера только что" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Покупки", description: "Пустой диалог Непрочитанных: 4 2 ч" })).toBeTruthy();
    expect(described("Отпуск")).not.toBe(described("Сервер"));
  });

  it.each([
    ["an agent online has none yet", true, "Нет диалогов. Нажмите «Новый диалог»."],
    ["an agent away has not said yet", false, "Агент не в сети. История диалогов появится, когда он подключится."],
  ])("with no sessions to list says why: %s", (_case, online, said) => {
    const { list } = setup([], { agent: fakeAgent("a1", { online }) });
    expect(list().textContent).toBe(said);
  });
});

describe("filter", () => {
  it("keeps matching sessions in any letter case, pinned first, and clears", () => {
    const { titles, typeFilter, filter, list } = setup(sessions);
    expect(screen.queryByRole("button", { name: "Очистить поиск" })).toBeNull();
    expect(filter.placeholder).toBe("Поиск по истории...");

    typeFilter("сервер");
    expect(titles()).toEqual(["Заметки о СЕРВЕРЕ", "Сервер"]);

    typeFilter("БИЛЕТ");
    expect(titles()).toEqual(["Отпуск"]);

    typeFilter("жираф");
    expect(titles()).toEqual([]);
    expect(list().textContent).toBe("Совпадений не найдено");

    fireEvent.click(screen.getByRole("button", { name: "Очистить поиск" }));
    expect(filter.value).toBe("");
    expect(titles()).toHaveLength(4);
    expect(screen.queryByRole("button", { name: "Очистить поиск" })).toBeNull();
  });

  it("is forgotten when the sidebar closes", () => {
    const first = setup(sessions);
    first.typeFilter("отпуск");
    expect(first.titles()).toEqual(["Отпуск"]);
    first.view.unmount();
    const again = setup(sessions);
    expect(again.filter.value).toBe("");
    expect(again.titles()).toHaveLength(4);
  });
});

describe("rows", () => {
  it("marks the active session and opens a session by click, Enter or Space", () => {
    const { props, rows } = setup(sessions, { activeSessionId: "s2" });
    expect(rows().map((row) => row.classList.contains("is-active"))).toEqual([false, false, true, false]);
    const row = rows()[1]!;
    expect(row.getAttribute("role")).toBe("button");
    expect(row.tabIndex).toBe(0);
    fireEvent.click(row);
    expect(fireEvent.keyDown(row, { key: "Enter" })).toBe(false);
    expect(fireEvent.keyDown(row, { key: " " })).toBe(false);
    expect(fireEvent.keyDown(row, { key: "a" })).toBe(true);
    expect(props.onSelectSession).toHaveBeenCalledTimes(3);
    expect(vi.mocked(props.onSelectSession).mock.calls.every(([id]) => id === "s1")).toBe(true);
  });

  it("has pin buttons only when pins can be toggled, and a pin never opens the session", () => {
    const without = setup(sessions);
    expect(without.view.container.querySelector(".zun-session-pin-btn")).toBeNull();
    cleanup();

    const onTogglePinSession = vi.fn();
    const { props, rows } = setup(sessions, { onTogglePinSession });
    const pins = rows().map((row) => row.querySelector<HTMLButtonElement>(".zun-session-pin-btn")!);
    expect(pins.map((pin) => [pin.className, pin.title, pin.getAttribute("aria-label")])).toEqual([
      ["zun-session-pin-btn is-pinned", "Открепить диалог", "Открепить диалог"],
      ["zun-session-pin-btn", "Закрепить диалог", "Закрепить диалог"],
      ["zun-session-pin-btn", "Закрепить диалог", "Закрепить диалог"],
      ["zun-session-pin-btn", "Закрепить диалог", "Закрепить диалог"],
    ]);
    fireEvent.click(pins[0]!);
    fireEvent.keyDown(pins[1]!, { key: "Enter" });
    expect(onTogglePinSession).toHaveBeenCalledWith("s3");
    expect(props.onSelectSession).not.toHaveBeenCalled();
  });
});
