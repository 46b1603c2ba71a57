// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MessageView } from "../snapshot";
import { fakeStreamLayout, type StreamLayout } from "../../testing/streamLayout";
import { fakeAgent, fakeSession, memoryPageSession, workspaceShellProps } from "../../testing/workspaceFixtures";
import { PALETTE_PLACEHOLDER } from "./CommandPalette";
import { clampPanelWidth } from "./workspaceLayout";
import { WorkspaceShell, type WorkspaceShellProps } from "./WorkspaceShell";

function message(id: string, text: string, extra: Partial<MessageView> = {}): MessageView {
  return { id, agentId: "a1", sessionId: "s1", text, role: "assistant", createdAt: 1, ...extra };
}

function approvalMessage(id: string, status: "pending" | "answered"): MessageView {
  return message(id, "", { approval: { id: `ap-${id}`, title: "rm", kind: "approval", status, createdAt: 1 } });
}

function shell(overrides: Partial<WorkspaceShellProps> = {}) {
  const props = workspaceShellProps(overrides);
  const view = render(<WorkspaceShell {...props} />);
  return { props, view };
}

function key(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

const composer = () => document.querySelector(".zun-composer-textarea") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.input(composer(), { target: { value: text } });
const sendButton = () => screen.getByTitle("Отправить сообщение");

function paletteChoose(query: string): void {
  key({ key: "k", code: "KeyK", ctrlKey: true });
  const input = screen.getByPlaceholderText(PALETTE_PLACEHOLDER);
  fireEvent.input(input, { target: { value: query } });
  fireEvent.keyDown(input, { key: "Enter" });
}

// The message stream draws only the rows it has room for.
let layout: StreamLayout;
beforeEach(() => {
  layout = fakeStreamLayout();
});

afterEach(() => {
  cleanup();
  layout.restore();
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-font");
});

describe("clampPanelWidth", () => {
  it.each<[number, number | undefined, number]>([
    [100, undefined, 280],
    [380.4, undefined, 380],
    [900, 1000, 500],
    [900, undefined, 720],
    [600, 400, 280],
  ])("%s in a %s-px window is %s", (width, viewport, expected) => {
    expect(clampPanelWidth(width, viewport)).toBe(expected);
  });
});

describe("WorkspaceShell", () => {
  it("lays out the columns and toggles the panels from the keyboard", () => {
    shell();
    expect(document.querySelector(".zun-shell > .zun-main")).toBeTruthy();
    expect(document.querySelector(".zun-sidebar")).toBeTruthy();
    expect(document.querySelector(".zun-inspector-slot")).toBeNull();

    key({ key: "b", code: "KeyB", ctrlKey: true });
    expect(document.querySelector(".zun-sidebar")).toBeNull();
    const event = key({ key: "i", code: "KeyI", metaKey: true });
    expect(event.defaultPrevented).toBe(true);
    const slot = screen.getByRole("complementary", { name: "Инспектор" });
    expect(slot.style.width).toBe("380px");
    // Inside the inspector's landmark: a reader going by landmarks finds it there.
    expect(slot.contains(screen.getByRole("separator", { name: "Изменить ширину Инспектора" }))).toBe(true);
    expect(screen.getByText("Выберите фрагмент кода, таблицу или файл в сообщении, чтобы открыть его здесь.")).toBeTruthy();
    fireEvent.click(screen.getByText("Закрыть"));
    expect(document.querySelector(".zun-inspector-slot")).toBeNull();
  });

  it("widens the inspector when the splitter is dragged left, within the clamp", () => {
    shell({ inspectorOpen: true, initialInspectorWidth: 400 });
    const splitter = screen.getByRole("separator");
    fireEvent.pointerDown(splitter, { clientX: 1000 });
    expect(splitter.classList.contains("is-dragging")).toBe(true);
    fireEvent.pointerMove(window, { clientX: 950 });
    expect(document.querySelector<HTMLElement>(".zun-inspector-slot")!.style.width).toBe("450px");
    fireEvent.pointerMove(window, { clientX: 2000 });
    expect(document.querySelector<HTMLElement>(".zun-inspector-slot")!.style.width).toBe("280px");
    fireEvent.pointerUp(window);
    fireEvent.pointerMove(window, { clientX: 900 });
    expect(document.querySelector<HTMLElement>(".zun-inspector-slot")!.style.width).toBe("280px");
    expect(splitter.classList.contains("is-dragging")).toBe(false);
  });

  it("keeps the inspector within half of a window made narrower, and follows the window", () => {
    const width = window.innerWidth;
    try {
      Object.defineProperty(window, "innerWidth", { value: 640, configurable: true });
      shell({ inspectorOpen: true, initialInspectorWidth: 400 });
      const slot = () => document.querySelector<HTMLElement>(".zun-inspector-slot")!.style.width;
      expect(slot()).toBe("320px");
      Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
      act(() => void window.dispatchEvent(new Event("resize")));
      expect(slot()).toBe("400px");
    } finally {
      Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    }
  });

  it("hands a controlled inspector's changes to its owner", () => {
    const onInspectorOpenChange = vi.fn();
    shell({ inspectorOpen: false, onInspectorOpenChange });
    key({ key: "i", code: "KeyI", ctrlKey: true });
    expect(onInspectorOpenChange).toHaveBeenCalledWith(true);
    expect(document.querySelector(".zun-inspector-slot")).toBeNull();
  });

  it("sends the trimmed draft with the reply target and clears them; blanks alone send nothing", () => {
    const messages = [message("m1", "первая"), message("m2", "  много\n\n  пробелов  ")];
    const { props } = shell({ messages });
    type("   ");
    fireEvent.click(sendButton());
    expect(props.onSendMessage).not.toHaveBeenCalled();

    fireEvent.keyDown(composer(), { key: "ArrowUp" });
    type("  привет  ");
    fireEvent.click(sendButton());
    expect(props.onSendMessage).toHaveBeenCalledWith({
      agentId: "a1",
      sessionId: "s1",
      text: "привет",
      attachments: [],
      replyTo: { messageId: "m2", preview: " много пробелов " },
    });
    expect(composer().value).toBe("");
    expect(document.querySelector(".zun-composer-quote")).toBeNull();
  });

  it("keeps a draft and its files per agent, also for a workspace shown anew over the same page session", () => {
    const pageSession = memoryPageSession();
    const { props, view } = shell({ pageSession });
    type("для первого");
    view.rerender(<WorkspaceShell {...props} activeAgentId="a2" />);
    expect(composer().value).toBe("");
    type("для второго");
    view.rerender(<WorkspaceShell {...props} activeAgentId="a1" />);
    expect(composer().value).toBe("для первого");

    view.rerender(<WorkspaceShell {...props} activeAgentId="a2" />);
    fireEvent.drop(composer(), { dataTransfer: { files: [new File(["x"], "заметка.txt", { type: "text/plain" })] } });
    expect(screen.getByLabelText("Удалить заметка.txt")).toBeTruthy();

    // As after the lock or a page that restarted: a new workspace, the same session.
    view.unmount();
    const again = shell({ pageSession, activeAgentId: "a2" });
    expect(composer().value).toBe("для второго");
    expect(screen.getByLabelText("Удалить заметка.txt")).toBeTruthy();
    again.view.rerender(<WorkspaceShell {...again.props} activeAgentId="a1" />);
    expect(composer().value).toBe("для первого");
    // A sent draft is gone from the session too.
    fireEvent.click(sendButton());
    expect(pageSession.drafts()).toEqual({ a2: "для второго" });
  });

  it("selects agents by position and ignores a position past the list", () => {
    const { props } = shell();
    key({ key: "2", code: "Digit2", ctrlKey: true });
    key({ key: "5", code: "Digit5", ctrlKey: true });
    expect(props.onSelectAgent).toHaveBeenCalledTimes(1);
    expect(props.onSelectAgent).toHaveBeenCalledWith("a2");
  });

  it("answers the newest pending approval and the clarify digits outside the composer only", () => {
    const clarify = message("q", "", { clarify: { id: "cl", question: "?", choices: ["да", "нет"], status: "pending" } });
    const { props } = shell({ messages: [approvalMessage("old", "pending"), approvalMessage("new", "pending"), approvalMessage("done", "answered"), clarify] });
    key({ key: "н", code: "KeyY", altKey: true });
    expect(props.onApproveDecision).toHaveBeenCalledWith("ap-new", "allowed_once");
    key({ key: "n", code: "KeyN", altKey: true });
    expect(props.onApproveDecision).toHaveBeenLastCalledWith("ap-new", "denied");

    key({ key: "2", code: "Digit2" }, composer());
    expect(props.onClarifySelect).not.toHaveBeenCalled();
    key({ key: "2", code: "Digit2" });
    expect(props.onClarifySelect).toHaveBeenCalledWith("cl", "нет");
  });

  it("closes the palette first on Escape, then clears the reply target, always preventing the default", () => {
    shell({ messages: [message("m1", "текст")] });
    fireEvent.keyDown(composer(), { key: "ArrowUp" });
    expect(document.querySelector(".zun-composer-quote")).toBeTruthy();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.querySelector(".zun-palette-backdrop")).toBeTruthy();
    key({ key: "Escape", code: "Escape" });
    expect(document.querySelector(".zun-palette-backdrop")).toBeNull();
    expect(document.querySelector(".zun-composer-quote")).toBeTruthy();
    key({ key: "Escape", code: "Escape" });
    expect(document.querySelector(".zun-composer-quote")).toBeNull();
    expect(key({ key: "Escape", code: "Escape" }).defaultPrevented).toBe(true);
  });

  it("closes the sessions overlay of a narrow window on Escape", () => {
    const width = window.innerWidth;
    try {
      Object.defineProperty(window, "innerWidth", { value: 640, configurable: true });
      shell();
      fireEvent.click(screen.getByRole("button", { name: /Переключить панель сессий/ }));
      expect(document.querySelector(".zun-sidebar-scrim")).toBeTruthy();
      key({ key: "Escape", code: "Escape" });
      expect(document.querySelector(".zun-sidebar-scrim")).toBeNull();
    } finally {
      Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    }
  });

  it("dispatches palette choices by category", () => {
    const { props } = shell();
    paletteChoose("/status");
    expect(composer().value).toBe("/status ");
    expect(props.onSendMessage).not.toHaveBeenCalled();

    paletteChoose("#Чужой");
    expect(props.onSelectAgent).toHaveBeenCalledWith("a2");
    expect(props.onSelectSession).toHaveBeenCalledWith("s9");

    paletteChoose("/model");
    expect(props.onOpenModelPicker).toHaveBeenCalledTimes(1);
    paletteChoose("Внешние каналы");
    expect(props.onOpenChannels).toHaveBeenCalledTimes(1);
    paletteChoose("Скрыть панель сессий");
    expect(document.querySelector(".zun-sidebar")).toBeNull();
  });

  it("routes extra actions to their runner and model choices to the picker without a chooser", () => {
    const onExecutePaletteAction = vi.fn();
    const { props } = shell({
      extraPaletteActions: [{ id: "export", title: "Экспорт журнала" }],
      onExecutePaletteAction,
      models: [{ id: "m-x", label: "Модель Икс", provider: "acme" }],
    });
    paletteChoose("Экспорт журнала");
    expect(onExecutePaletteAction).toHaveBeenCalledWith("export");
    paletteChoose("Модель Икс");
    expect(props.onOpenModelPicker).toHaveBeenCalledTimes(1);
  });

  it("opens the inspector with an artifact chosen from a message", () => {
    shell({ messages: [message("m1", "код")] });
    fireEvent.contextMenu(document.querySelector("[data-message-id='m1']")!);
    fireEvent.click(screen.getByText("Открыть в инспекторе"));
    expect(screen.getByText("Сообщение в инспекторе")).toBeTruthy();
    expect(document.querySelector(".zun-inspector-slot .zun-code-pre")!.textContent).toBe("код");
  });
});

describe("a message of the person's that did not go out", () => {
  const unsent = message("u1", "отчёт", { role: "user", unsent: "Файл «big.bin» не отправлен: агент не принял его" });
  const file = { id: "big", kind: "file" as const, name: "big.bin", mime: "application/octet-stream", sizeBytes: 4, localPath: "/home/p/big.bin" };

  it.each([
    ["a sent message", message("u0", "дошло", { role: "user" }), 0],
    ["the agent's message", message("a0", "ответ", { unsent: "странное" }), 0],
    ["an unsent message", unsent, 1],
  ])("%s offers to send it again or edit it only when it did not go out", (_name, shown, count) => {
    shell({ messages: [shown], onResendUnsent: vi.fn(), onTakeBackUnsent: vi.fn() });
    expect(screen.queryAllByRole("button", { name: "Отправить снова" })).toHaveLength(count);
    expect(screen.queryAllByRole("button", { name: "Изменить" })).toHaveLength(count);
  });

  it("is sent again by its button", () => {
    const { props } = shell({ messages: [unsent], onResendUnsent: vi.fn(), onTakeBackUnsent: vi.fn() });
    fireEvent.click(screen.getByRole("button", { name: "Отправить снова" }));
    expect(props.onResendUnsent).toHaveBeenCalledWith("u1");
  });

  it.each([
    ["an empty composer", "", "отчёт"],
    ["a composer with text typed", "уже набрано", "уже набрано\nотчёт"],
  ])("goes back to %s with its files for editing", (_name, typed, expected) => {
    const takeBack = vi.fn(() => ({ agentId: "a1", sessionId: "", text: "отчёт", attachments: [file], replyTo: null }));
    shell({ messages: [unsent], onResendUnsent: vi.fn(), onTakeBackUnsent: takeBack });
    if (typed) type(typed);
    fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
    expect(takeBack).toHaveBeenCalledWith("u1");
    expect(composer().value).toBe(expected);
    expect(screen.getByRole("button", { name: "Удалить big.bin" })).toBeTruthy();
  });
});

describe("WorkspaceShell behind a dialog", () => {
  const clarify = message("q", "", { clarify: { id: "cl", question: "?", choices: ["да", "нет"], status: "pending" } });

  function siblingDialog(): HTMLElement {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.tabIndex = -1;
    document.body.appendChild(dialog);
    return dialog;
  }

  it.each<[string, (overrides: Partial<WorkspaceShellProps>) => { target: EventTarget; done: () => void }]>([
    [
      "a modal element the root rendered beside it",
      (overrides) => {
        shell(overrides);
        const dialog = siblingDialog();
        return { target: dialog, done: () => dialog.remove() };
      },
    ],
    ["the root saying a dialog is open", (overrides) => (shell({ ...overrides, dialogOpen: true }), { target: document.body, done: () => {} })],
  ])("leaves every key to %s", (_name, open) => {
    const onClarifySelect = vi.fn();
    const onNewSession = vi.fn();
    const { target, done } = open({ messages: [message("m1", "текст"), clarify], onClarifySelect, onNewSession });
    try {
      fireEvent.keyDown(composer(), { key: "ArrowUp" });
      expect(document.querySelector(".zun-composer-quote")).toBeTruthy();
      const keys = [
        key({ key: "k", code: "KeyK", ctrlKey: true }, target),
        key({ key: "n", code: "KeyN", ctrlKey: true }, target),
        key({ key: "2", code: "Digit2" }, target),
        key({ key: "Escape", code: "Escape" }, target),
      ];
      expect(keys.map((event) => event.defaultPrevented)).toEqual([false, false, false, false]);
      expect(document.querySelector(".zun-palette-backdrop")).toBeNull();
      expect(onNewSession).not.toHaveBeenCalled();
      expect(onClarifySelect).not.toHaveBeenCalled();
      expect(document.querySelector(".zun-composer-quote")).toBeTruthy();
    } finally {
      done();
    }
  });

  it("takes its keys back once the dialog is gone, and its own palette does not count", () => {
    shell();
    const dialog = siblingDialog();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.querySelector(".zun-palette-backdrop")).toBeNull();
    dialog.remove();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.querySelector(".zun-palette-backdrop")).toBeTruthy();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.querySelector(".zun-palette-backdrop")).toBeNull();
  });
});
