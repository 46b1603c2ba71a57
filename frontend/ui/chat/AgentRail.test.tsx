// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AgentSummary } from "../snapshot";
import { dragEvent, fakeAgent } from "../../testing/workspaceFixtures";
import { AgentRail, type AgentRailProps } from "./AgentRail";

afterEach(cleanup);

function setup(agents: AgentSummary[], overrides: Partial<AgentRailProps> = {}) {
  const props: AgentRailProps = {
    agents,
    activeAgentId: agents[0]?.id ?? "",
    iconStyle: "icons3d",
    onSelectAgent: vi.fn(),
    onDropFilesOnAgent: vi.fn(),
    onOpenPairing: vi.fn(),
    onOpenChannels: vi.fn(),
    onOpenSettings: vi.fn(),
    ...overrides,
  };
  const view = render(<AgentRail {...props} />);
  return { props, view, tabs: () => screen.queryAllByRole("tab") };
}

describe("agent tabs", () => {
  it("shows the first ten agents; only the first nine have a digit key", () => {
    const agents = Array.from({ length: 11 }, (_, i) => fakeAgent(`a${i + 1}`, { name: `Агент ${i + 1}` }));
    const { tabs } = setup(agents);
    expect(tabs()).toHaveLength(10);
    expect(tabs()[0]?.getAttribute("title")).toBe("Агент 1 · LAN (⌘1) — перетащите файлы сюда");
    expect(tabs()[8]?.getAttribute("title")).toBe("Агент 9 · LAN (⌘9) — перетащите файлы сюда");
    expect(tabs()[8]?.querySelector(".zun-rail-hotkey")?.getAttribute("data-drawn")).toBe("9");
    expect(tabs()[9]?.getAttribute("title")).toBe("Агент 10 · LAN — перетащите файлы сюда");
    expect(tabs()[9]?.querySelector(".zun-rail-hotkey")).toBeNull();
    expect(screen.queryByTitle(/Агент 11/)).toBeNull();
  });

  it("tells two agents of the same name apart by their avatar's colour", () => {
    const { tabs } = setup([fakeAgent("a1", { name: "Double Agent" }), fakeAgent("a2", { name: "Double Agent" })]);
    const hues = tabs().map((tab) => tab.querySelector<HTMLElement>(".zun-rail-avatar")!.style.getPropertyValue("--zun-avatar-hue"));
    expect(tabs().map((tab) => tab.querySelector(".zun-rail-avatar")!.getAttribute("data-drawn"))).toEqual(["DA", "DA"]);
    expect(hues[0]).not.toBe("");
    expect(hues[0]).not.toBe(hues[1]);
  });

  it("marks the active agent and an agent in a live call", () => {
    const { tabs } = setup([fakeAgent("a1"), fakeAgent("a2", { liveCallActive: true }), fakeAgent("a3")], { activeAgentId: "a3" });
    expect(tabs().map((tab) => tab.className)).toEqual(["zun-rail-item", "zun-rail-item is-live", "zun-rail-item is-active"]);
    expect(tabs().map((tab) => tab.getAttribute("aria-selected"))).toEqual(["false", "false", "true"]);
  });

  it("shows the transport's tone and label, with the latency rounded", () => {
    const { tabs } = setup([
      fakeAgent("a1", { name: "Дом", transport: "relay-se", latencyMs: 41.6 }),
      fakeAgent("a2", { name: "Офис", transport: "offline", online: false }),
    ]);
    expect(tabs()[0]?.getAttribute("title")).toBe("Дом · Relay SE · 42 мс (⌘1) — перетащите файлы сюда");
    const dots = tabs().map((tab) => tab.querySelector(".zun-rail-transport-dot")!);
    expect(dots.map((dot) => [dot.className, dot.getAttribute("title")])).toEqual([
      ["zun-rail-transport-dot tone-caution", "Relay SE · 42 мс"],
      ["zun-rail-transport-dot tone-offline", "Оффлайн"],
    ]);
  });

  it("shows the avatar picture when there is one, else the initials", () => {
    const { tabs } = setup([fakeAgent("a1", { name: "code_helper" }), fakeAgent("a2", { avatar: "/assets/agent.png" })]);
    expect(tabs()[0]?.querySelector(".zun-rail-avatar")?.getAttribute("data-drawn")).toBe("CH");
    const picture = tabs()[1]?.querySelector(".zun-rail-avatar img");
    expect(picture?.getAttribute("src")).toBe("/assets/agent.png");
    expect(picture?.getAttribute("width")).toBe("28");
  });

  it("falls back to the initials when the picture does not load", () => {
    const { tabs } = setup([fakeAgent("a2", { name: "Ночной Дозор", avatar: "/gone.png" })]);
    fireEvent.error(tabs()[0]!.querySelector(".zun-rail-avatar img")!);
    expect(tabs()[0]?.querySelector(".zun-rail-avatar img")).toBeNull();
    expect(tabs()[0]?.querySelector(".zun-rail-avatar")?.getAttribute("data-drawn")).toBe("НД");
  });

  it.each<[string, number, number, string | null, string | null, boolean]>([
    // name, approvals, unread, badge text, tooltip, is-approval
    ["approvals win over unread", 3, 150, "3", "Ожидают подтверждения: 3", true],
    ["many unread are capped", 0, 150, "99+", "Непрочитанных: 150", false],
    ["99 unread are shown as they are", 0, 99, "99", "Непрочитанных: 99", false],
    ["many approvals are capped too", 120, 0, "99+", "Ожидают подтверждения: 120", true],
    ["nothing to count", 0, 0, null, null, false],
  ])("badge: %s", (_name, pendingApprovals, unreadCount, text, tooltip, approval) => {
    const { tabs } = setup([fakeAgent("a1", { pendingApprovals, unreadCount })]);
    const badge = tabs()[0]?.querySelector(".zun-rail-badge");
    expect(badge?.getAttribute("data-drawn") ?? null).toBe(text);
    expect(badge?.getAttribute("title") ?? null).toBe(tooltip);
    expect(badge?.classList.contains("is-approval") ?? false).toBe(approval);
  });

  it.each([
    ["nothing waiting", 0, 0, "Double Agent"],
    ["one unread", 0, 1, "Double Agent, 1 непрочитанное сообщение"],
    ["three unread", 0, 3, "Double Agent, 3 непрочитанных сообщения"],
    ["150 unread, counted in full", 0, 150, "Double Agent, 150 непрочитанных сообщений"],
    ["two approvals over unread", 2, 7, "Double Agent, 2 запроса ждут подтверждения"],
  ])("a screen reader hears the agent's name and what waits, in words: %s", (_name, pendingApprovals, unreadCount, name) => {
    setup([fakeAgent("a1", { name: "Double Agent", pendingApprovals, unreadCount })]);
    expect(screen.getByRole("tab", { name })).toBeTruthy();
  });

  it("is one Tab stop whose arrows, Home and End choose among the agents", () => {
    vi.useFakeTimers();
    try {
      const { props, tabs } = setup([fakeAgent("a1"), fakeAgent("a2"), fakeAgent("a3")], { activeAgentId: "a2" });
      expect(tabs().map((tab) => tab.tabIndex)).toEqual([-1, 0, -1]);
      const list = screen.getByRole("tablist", { name: "Агенты" });
      for (const [key, chosen] of [["ArrowDown", "a3"], ["ArrowUp", "a1"], ["Home", "a1"], ["End", "a3"]] as const) {
        fireEvent.keyDown(list, { key });
        expect(props.onSelectAgent).toHaveBeenLastCalledWith(chosen);
      }
      fireEvent.keyDown(list, { key: "ArrowDown", ctrlKey: true });
      expect(props.onSelectAgent).toHaveBeenCalledTimes(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it("selects an agent on a click", () => {
    const { props, tabs } = setup([fakeAgent("a1"), fakeAgent("a2")]);
    fireEvent.click(tabs()[1]!);
    expect(props.onSelectAgent).toHaveBeenCalledWith("a2");
  });
});

describe("dropping files on an agent", () => {
  const report = new File(["%PDF"], "report.pdf", { type: "application/pdf" });

  it("marks the agent while files are dragged over it and hands them over on a drop, out of the chat's reach", () => {
    const behind = vi.fn();
    const { props, tabs, view } = setup([fakeAgent("a1"), fakeAgent("a2")]);
    view.container.addEventListener("dragover", behind);
    view.container.addEventListener("drop", behind);
    const target = tabs()[1]!;

    const enter = dragEvent("dragenter");
    fireEvent(target, enter);
    expect(enter.defaultPrevented).toBe(true);
    expect(enter.dataTransfer.dropEffect).toBe("copy");
    expect(target.classList.contains("is-drop-target")).toBe(true);
    expect(tabs()[0]!.classList.contains("is-drop-target")).toBe(false);

    const over = dragEvent("dragover");
    fireEvent(target, over);
    expect(over.defaultPrevented).toBe(true);

    const drop = dragEvent("drop", [report]);
    fireEvent(target, drop);
    expect(drop.defaultPrevented).toBe(true);
    expect(target.classList.contains("is-drop-target")).toBe(false);
    expect(props.onDropFilesOnAgent).toHaveBeenCalledWith("a2", [
      { name: "report.pdf", mime: "application/pdf", sizeBytes: 4, previewUrl: undefined, file: report },
    ]);
    expect(behind).not.toHaveBeenCalled();
  });

  it("unmarks the agent when the drag leaves it, but not when it moves onto the agent's own badge", () => {
    const { tabs } = setup([fakeAgent("a1", { unreadCount: 2 })]);
    const target = tabs()[0]!;
    fireEvent(target, dragEvent("dragenter"));
    const ontoBadge = dragEvent("dragleave");
    Object.defineProperty(ontoBadge, "relatedTarget", { value: target.querySelector(".zun-rail-badge") });
    fireEvent(target, ontoBadge);
    expect(target.classList.contains("is-drop-target")).toBe(true);
    fireEvent(target, dragEvent("dragleave"));
    expect(target.classList.contains("is-drop-target")).toBe(false);
  });

  it("ignores a drop that holds no files", () => {
    const { props, tabs } = setup([fakeAgent("a1")]);
    fireEvent(tabs()[0]!, dragEvent("dragenter"));
    fireEvent(tabs()[0]!, dragEvent("drop"));
    expect(props.onDropFilesOnAgent).not.toHaveBeenCalled();
    expect(tabs()[0]!.classList.contains("is-drop-target")).toBe(false);
  });
});

describe("rail frame", () => {
  it("is the labelled agent pool with the brand and three actions", () => {
    const { props } = setup([]);
    expect(screen.getByRole("complementary", { name: "Пул агентов" }).className).toBe("zun-rail");
    expect(screen.getByTitle("Zun Desktop").querySelector("img")?.getAttribute("src")).toBe("/assets/mascot-cut.png");
    const actions: Array<[string, () => void]> = [
      ["Подключить агента", props.onOpenPairing],
      ["Внешние каналы", props.onOpenChannels],
      ["Настройки", props.onOpenSettings],
    ];
    for (const [label, callback] of actions) {
      const button = screen.getByRole("button", { name: label });
      expect(button.getAttribute("title")).toBe(label);
      fireEvent.click(button);
      expect(callback).toHaveBeenCalledTimes(1);
    }
    const themed = [...document.querySelectorAll(".zun-rail-action img")].map((img) => [img.getAttribute("src"), img.getAttribute("width")]);
    expect(themed).toEqual([
      ["/assets/icons3d/channels.png", "20"],
      ["/assets/icons3d/settings.png", "20"],
    ]);
  });
});
