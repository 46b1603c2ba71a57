// @vitest-environment happy-dom
import { act, cleanup, createEvent, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const copyToClipboard = vi.hoisted(() => vi.fn<(text: string) => Promise<boolean>>(async () => true));
vi.mock("../hostBridge", () => ({ copyToClipboard }));

import type { MessageView } from "../snapshot";
import { ChatStream, type ChatStreamProps } from "./ChatStream";
import { placeContextMenu, type ChatContextMenu } from "./MessageContextMenu";

const scrollTo = vi.fn();
const scrollIntoView = vi.fn();

beforeEach(() => {
  scrollTo.mockClear();
  scrollIntoView.mockClear();
  copyToClipboard.mockClear();
  HTMLElement.prototype.scrollTo = scrollTo as typeof HTMLElement.prototype.scrollTo;
  HTMLElement.prototype.scrollIntoView = scrollIntoView;
});
afterEach(cleanup);

const msg = (id: string, text = `text ${id}`, extra: Partial<MessageView> = {}): MessageView => ({
  id,
  agentId: "a",
  sessionId: "s",
  text,
  role: "assistant",
  createdAt: 0,
  ...extra,
});

function baseProps(overrides: Partial<ChatStreamProps> = {}): ChatStreamProps {
  return {
    messages: [],
    agentName: "Helper",
    searchQuery: "",
    activeSearchMessageId: null,
    contextMenu: null,
    onSetContextMenu: vi.fn(),
    onReplyMessage: vi.fn(),
    onApproveDecision: vi.fn(),
    onClarifySelect: vi.fn(),
    onDropFilesOnChat: vi.fn(),
    ...overrides,
  };
}

// Holds the context menu the way the workspace does.
function WithMenu(props: ChatStreamProps & { spy: (menu: ChatContextMenu | null) => void }) {
  const [menu, setMenu] = useState<ChatContextMenu | null>(props.contextMenu);
  return (
    <ChatStream
      {...props}
      contextMenu={menu}
      onSetContextMenu={(next) => {
        props.spy(next);
        setMenu(next);
      }}
    />
  );
}

const stream = (container: Element) => container.querySelector<HTMLElement>(".zun-chat-stream")!;

describe("ChatStream", () => {
  it.each<[string, string]>([
    ["Helper", "Диалог с Helper"],
    ["", "Диалог с Zun Desktop"],
  ])("greets an empty conversation with agent %j", (agentName, heading) => {
    const { container } = render(<ChatStream {...baseProps({ agentName })} />);
    const empty = container.querySelector(".zun-chat-empty")!;
    expect(empty.querySelector("img")!.getAttribute("src")).toBe("/assets/mascot-cut.png");
    expect(empty.querySelector("h2")!.textContent).toBe(heading);
    expect(empty.querySelector("p")!.textContent).toBe(
      "Напишите сообщение, перетащите файлы прямо в окно чата или нажмите ⌘K для быстрого перехода.",
    );
    expect(empty.querySelector("kbd.zun-kbd")!.textContent).toBe("⌘K");
  });

  it("shows one bubble per message in order", () => {
    const { container } = render(<ChatStream {...baseProps({ messages: [msg("a"), msg("b")] })} />);
    const ids = Array.from(container.querySelectorAll("article"), (a) => a.getAttribute("data-message-id"));
    expect(ids).toEqual(["a", "b"]);
    expect(container.querySelector(".zun-chat-empty")).toBeNull();
  });

  it("scrolls to the bottom only when the message count grows", () => {
    const { rerender } = render(<ChatStream {...baseProps({ messages: [msg("a"), msg("b"), msg("c")] })} />);
    expect(scrollTo).not.toHaveBeenCalled();
    rerender(<ChatStream {...baseProps({ messages: [msg("x")] })} />);
    rerender(<ChatStream {...baseProps({ messages: [msg("y")] })} />);
    expect(scrollTo).not.toHaveBeenCalled();
    rerender(<ChatStream {...baseProps({ messages: [msg("y"), msg("z")] })} />);
    expect(scrollTo).toHaveBeenCalledOnce();
    expect(scrollTo.mock.calls[0]![0]).toMatchObject({ behavior: "smooth" });
  });

  it("centres the message of the current find hit when it changes", () => {
    const messages = [msg("a"), msg('b"]')];
    const { rerender } = render(<ChatStream {...baseProps({ messages })} />);
    rerender(<ChatStream {...baseProps({ messages, activeSearchMessageId: 'b"]' })} />);
    expect(scrollIntoView).toHaveBeenCalledOnce();
    expect(scrollIntoView.mock.contexts[0]).toHaveProperty("dataset.messageId", 'b"]');
    expect(scrollIntoView.mock.calls[0]![0]).toEqual({ behavior: "smooth", block: "center" });
    rerender(<ChatStream {...baseProps({ messages: [...messages, msg("c")], activeSearchMessageId: 'b"]' })} />);
    expect(scrollIntoView).toHaveBeenCalledOnce();
    rerender(<ChatStream {...baseProps({ messages, activeSearchMessageId: "gone" })} />);
    expect(scrollIntoView).toHaveBeenCalledOnce();
  });
});

describe("ChatStream file drops", () => {
  const overlay = (container: Element) => container.querySelector(".zun-drop-overlay");

  it("shows the overlay while a drag is over the stream, counting nested enters", () => {
    const { container } = render(<ChatStream {...baseProps()} />);
    const root = stream(container);
    fireEvent.dragEnter(root);
    fireEvent.dragEnter(root);
    expect(overlay(container)!.textContent).toBe(
      "Отпустите файлы, чтобы прикрепить к диалогуИли перетащите на иконку нужного агента слева в рельсе",
    );
    fireEvent.dragLeave(root);
    expect(overlay(container)).not.toBeNull();
    fireEvent.dragLeave(root);
    expect(overlay(container)).toBeNull();
    // Extra leaves do not take the counter below zero.
    fireEvent.dragLeave(root);
    fireEvent.dragEnter(root);
    fireEvent.dragLeave(root);
    expect(overlay(container)).toBeNull();
  });

  it("accepts a drag over as a copy", () => {
    const { container } = render(<ChatStream {...baseProps()} />);
    const event = createEvent.dragOver(stream(container), { dataTransfer: { dropEffect: "none" } });
    fireEvent(stream(container), event);
    expect(event.defaultPrevented).toBe(true);
    expect((event as DragEvent).dataTransfer!.dropEffect).toBe("copy");
  });

  it("hands dropped files on and hides the overlay", () => {
    const onDropFilesOnChat = vi.fn();
    const { container } = render(<ChatStream {...baseProps({ onDropFilesOnChat })} />);
    const root = stream(container);
    fireEvent.dragEnter(root);
    fireEvent.dragEnter(root);
    const file = new File(["%PDF"], "a.pdf", { type: "application/pdf" });
    fireEvent.drop(root, { dataTransfer: { files: [file] } });
    expect(overlay(container)).toBeNull();
    expect(onDropFilesOnChat).toHaveBeenCalledWith([
      { name: "a.pdf", mime: "application/pdf", sizeBytes: 4, previewUrl: undefined, file },
    ]);
    // The counter was reset: one enter and one leave end the next drag.
    fireEvent.dragEnter(root);
    fireEvent.dragLeave(root);
    expect(overlay(container)).toBeNull();

    fireEvent.drop(root, { dataTransfer: { files: [] } });
    expect(onDropFilesOnChat).toHaveBeenCalledOnce();
  });
});

describe("ChatStream context menu", () => {
  it.each<[string, [number, number, number, number], { x: number; y: number }]>([
    ["bottom-right corner", [1000, 700, 1000, 700], { x: 770, y: 470 }],
    ["top-left corner", [2, 0, 1000, 700], { x: 8, y: 8 }],
    ["middle", [300, 200, 1000, 700], { x: 300, y: 200 }],
    ["window narrower than the menu", [100, 100, 200, 200], { x: 8, y: 8 }],
  ])("placeContextMenu at the %s", (_name, [x, y, width, height], expected) => {
    expect(placeContextMenu(x, y, width, height)).toEqual(expected);
  });

  it("opens at the pointer, clamped to the window, with the selection", () => {
    const spy = vi.fn();
    const { container } = render(<WithMenu {...baseProps({ messages: [msg("a")] })} spy={spy} />);
    vi.spyOn(window, "getSelection").mockReturnValue({ toString: () => " sel " } as Selection);
    fireEvent.contextMenu(container.querySelector("article")!, { clientX: window.innerWidth, clientY: 3 });
    expect(spy).toHaveBeenCalledWith({
      x: window.innerWidth - 230,
      y: 8,
      message: expect.objectContaining({ id: "a" }),
      selectedText: "sel",
    });
    expect(container.querySelector(".zun-context-menu")).not.toBeNull();
    vi.restoreAllMocks();
  });

  const menuOf = (message: MessageView, selectedText = ""): ChatContextMenu => ({ x: 10, y: 20, message, selectedText });
  const labels = (container: Element) =>
    Array.from(container.querySelectorAll(".zun-context-item"), (item) => item.textContent);
  const item = (container: Element, label: string) =>
    Array.from(container.querySelectorAll<HTMLElement>(".zun-context-item")).find((i) => i.textContent === label)!;

  it.each<[string, Partial<ChatStreamProps>, MessageView, string, string[]]>([
    ["without pin or inspector", {}, msg("a"), "", ["Копировать", "Цитировать выделенное", "Ответить"]],
    [
      "with a selection, pin and inspector",
      { onTogglePinMessage: vi.fn(), onInspectArtifact: vi.fn() },
      msg("a"),
      "part",
      ["Копировать выделенное", "Цитировать выделенное", "Ответить", "Закрепить", "Открыть в инспекторе"],
    ],
    [
      "for a pinned message",
      { onTogglePinMessage: vi.fn() },
      msg("a", "t", { pinned: true }),
      "",
      ["Копировать", "Цитировать выделенное", "Ответить", "Открепить"],
    ],
  ])("lists its entries %s", (_name, extra, message, selection, expected) => {
    const { container } = render(<ChatStream {...baseProps({ ...extra, contextMenu: menuOf(message, selection) })} />);
    const menu = container.querySelector<HTMLElement>(".zun-context-menu")!;
    expect(menu.style.left).toBe("10px");
    expect(menu.style.top).toBe("20px");
    expect(labels(container)).toEqual(expected);
  });

  it("runs each entry and closes the menu after it", async () => {
    const long = "Ж".repeat(150);
    const message = msg("m", long, { createdAt: 42 });
    const onTogglePinMessage = vi.fn();
    const onInspectArtifact = vi.fn();
    const onReplyMessage = vi.fn();
    const run = async (label: string, selection = "") => {
      const spy = vi.fn();
      const view = render(
        <WithMenu
          {...baseProps({ messages: [message], contextMenu: menuOf(message, selection), onTogglePinMessage, onInspectArtifact, onReplyMessage })}
          spy={spy}
        />,
      );
      await act(async () => {
        fireEvent.click(item(view.container, label));
      });
      expect(spy).toHaveBeenLastCalledWith(null);
      expect(view.container.querySelector(".zun-context-menu")).toBeNull();
      view.unmount();
    };

    await run("Копировать");
    expect(copyToClipboard).toHaveBeenLastCalledWith(long);
    await run("Копировать выделенное", "ЖЖ");
    expect(copyToClipboard).toHaveBeenLastCalledWith("ЖЖ");
    await run("Цитировать выделенное");
    expect(onReplyMessage).toHaveBeenLastCalledWith(message, "Ж".repeat(140));
    await run("Цитировать выделенное", "ЖЖ");
    expect(onReplyMessage).toHaveBeenLastCalledWith(message, "ЖЖ");
    await run("Ответить");
    expect(onReplyMessage).toHaveBeenLastCalledWith(message);
    await run("Закрепить");
    expect(onTogglePinMessage).toHaveBeenCalledWith("m");
    await run("Открыть в инспекторе");
    expect(onInspectArtifact).toHaveBeenCalledWith({
      id: "art-msg-m",
      kind: "markdown",
      title: "Сообщение в инспекторе",
      content: long,
      createdAt: 42,
    });
  });

  it("quotes whole characters when the text holds emoji", async () => {
    const onReplyMessage = vi.fn();
    const text = "😀".repeat(141);
    const { container } = render(<ChatStream {...baseProps({ contextMenu: menuOf(msg("e", text)), onReplyMessage })} />);
    fireEvent.click(item(container, "Цитировать выделенное"));
    expect(onReplyMessage.mock.calls[0]![1]).toBe("😀".repeat(140));
  });

  it("closes on a click elsewhere or any scroll, not on a click inside", async () => {
    const spy = vi.fn();
    const message = msg("a");
    const { container } = render(<WithMenu {...baseProps({ messages: [message], contextMenu: menuOf(message) })} spy={spy} />);
    await act(async () => {});
    fireEvent.click(container.querySelector(".zun-context-menu")!);
    expect(spy).not.toHaveBeenCalled();
    fireEvent.click(document.body);
    expect(spy).toHaveBeenLastCalledWith(null);

    spy.mockClear();
    const again = render(<WithMenu {...baseProps({ messages: [message], contextMenu: menuOf(message) })} spy={spy} />);
    await act(async () => {});
    fireEvent.scroll(again.container.querySelector("article")!);
    expect(spy).toHaveBeenLastCalledWith(null);
  });
});
