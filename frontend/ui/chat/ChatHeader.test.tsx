// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeAgent } from "../../testing/workspaceFixtures";
import { act } from "preact/test-utils";
import { ChatHeader, type ChatHeaderProps } from "./ChatHeader";
import { LatencyContext, type LatencySource } from "./latency";

afterEach(cleanup);

function setup(overrides: Partial<ChatHeaderProps> = {}) {
  const props: ChatHeaderProps = {
    agent: fakeAgent("a1", { name: "Домашний", transport: "relay-ru", latencyMs: 80.4, model: "gpt-x", reasoningEffort: "high" }),
    sessionTitle: "Разбор логов",
    iconStyle: "icons3d",
    sidebarOpen: true,
    inspectorOpen: false,
    liveVoiceActive: false,
    onToggleSidebar: vi.fn(),
    onOpenModelPicker: vi.fn(),
    onToggleLiveVoice: vi.fn(),
    onOpenSearch: vi.fn(),
    onToggleInspector: vi.fn(),
    onOpenCommandPalette: vi.fn(),
    ...overrides,
  };
  const view = render(<ChatHeader {...props} />);
  const header = view.container.querySelector("header")!;
  return { props, view, header };
}

describe("ChatHeader", () => {
  it("hears the agent's round trip from its link: a new value redraws the label alone", () => {
    const listeners: ((ms: number | null) => void)[] = [];
    const source: LatencySource = (id, listener) => {
      expect(id).toBe("a1");
      listeners.push(listener);
      listener(null);
      return () => void listeners.splice(listeners.indexOf(listener), 1);
    };
    const props = setup().props;
    cleanup();
    const view = render(
      <LatencyContext.Provider value={source}>
        <ChatHeader {...props} />
      </LatencyContext.Provider>,
    );
    const pill = () => view.container.querySelector(".zun-transport-pill")!.textContent;
    expect(pill()).toBe("Relay RU");
    act(() => listeners.forEach((listener) => listener(12)));
    expect(pill()).toBe("Relay RU · 12 мс");
    act(() => view.unmount());
    expect(listeners).toHaveLength(0);
  });

  it("shows the agent, its connection, the session and the model", () => {
    const { header } = setup();
    expect(header.className).toBe("zun-chat-header");
    expect(header.querySelector(".zun-header-agent-name")?.textContent).toBe("Домашний");
    const pill = header.querySelector(".zun-transport-pill")!;
    expect(pill.className).toBe("zun-transport-pill tone-accent");
    expect(pill.textContent).toBe("Relay RU · 80 мс");
    expect(screen.getByTitle("Разбор логов").textContent).toBe("Разбор логов");
    const model = screen.getByTitle("Выбрать модель и уровень размышлений");
    expect(model.className).toBe("zun-model-pill");
    expect(model.querySelector(".zun-model-pill-name")?.textContent).toBe("gpt-x");
    expect(model.querySelector(".zun-reasoning-tag")?.textContent).toBe("high");
    expect(model.querySelector("img")?.getAttribute("src")).toBe("/assets/icons3d/model.png");
    expect(model.querySelector("img")?.getAttribute("width")).toBe("15");
  });

  it("stands in texts without an agent, a model, an effort or a session", () => {
    const { header } = setup({ agent: null, sessionTitle: undefined });
    expect(header.querySelector(".zun-header-agent-name")?.textContent).toBe("Zun Desktop");
    const pill = header.querySelector(".zun-transport-pill")!;
    expect([pill.className, pill.textContent]).toEqual(["zun-transport-pill tone-offline", "Оффлайн"]);
    expect(header.querySelector(".zun-model-pill-name")?.textContent).toBe("Выбрать модель");
    expect(header.querySelector(".zun-reasoning-tag")).toBeNull();
    expect(header.querySelector(".zun-header-title-wrap")?.children).toHaveLength(1);

    cleanup();
    const bare = setup({ agent: fakeAgent("a2", { name: "Без модели" }) });
    expect(bare.header.querySelector(".zun-model-pill-name")?.textContent).toBe("Выбрать модель");
    expect(bare.header.querySelector(".zun-reasoning-tag")).toBeNull();
  });

  it.each<[string, keyof ChatHeaderProps, Partial<ChatHeaderProps>, string, string | null]>([
    // button title, callback, state, class when on, accessible name
    ["Показать/скрыть панель сессий (Cmd/Ctrl+B)", "onToggleSidebar", { sidebarOpen: true }, "is-active", "Переключить панель сессий"],
    ["Живой голос", "onToggleLiveVoice", { liveVoiceActive: true }, "is-live-active", "Живой голос"],
    ["Инспектор (Cmd/Ctrl+I)", "onToggleInspector", { inspectorOpen: true }, "is-active", "Инспектор"],
  ])("toggle %s shows its state and calls back", (title, callback, on, onClass, name) => {
    const off = Object.fromEntries(Object.keys(on).map((key) => [key, false]));
    const first = setup(off);
    const button = screen.getByTitle(title);
    expect(button.className).toBe("zun-icon-btn");
    expect(button.getAttribute("aria-label")).toBe(name);
    fireEvent.click(button);
    expect(first.props[callback]).toHaveBeenCalledTimes(1);
    cleanup();
    setup(on);
    expect(screen.getByTitle(title).className).toBe(`zun-icon-btn ${onClass}`);
  });

  it.each<[string, keyof ChatHeaderProps]>([
    ["Палитра команд (Cmd/Ctrl+K)", "onOpenCommandPalette"],
    ["Поиск по диалогу (Cmd/Ctrl+F)", "onOpenSearch"],
    ["Выбрать модель и уровень размышлений", "onOpenModelPicker"],
  ])("%s calls back", (title, callback) => {
    const { props } = setup();
    fireEvent.click(screen.getByTitle(title));
    expect(props[callback]).toHaveBeenCalledTimes(1);
  });

  it("shows the palette key and the live icon of the style", () => {
    setup();
    // Named by what it opens, then the key it shows.
    const palette = screen.getByRole("button", { name: "Палитра команд, ⌘K" });
    expect(palette.getAttribute("title")).toBe("Палитра команд (Cmd/Ctrl+K)");
    expect(palette.querySelector("kbd")?.textContent).toBe("⌘K");
    expect(screen.getByRole("button", { name: "Поиск" }).getAttribute("title")).toBe("Поиск по диалогу (Cmd/Ctrl+F)");
    expect(screen.getByTitle("Живой голос").querySelector("img")?.getAttribute("src")).toBe("/assets/icons3d/live.png");
  });
});
