// @vitest-environment happy-dom
import { act, cleanup, createEvent, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const copyToClipboard = vi.hoisted(() => vi.fn<(text: string) => Promise<boolean>>(async () => true));
vi.mock("../hostBridge", () => ({ copyToClipboard }));
// Counts how often bubbles draw their bodies.
const drawnBodies = vi.hoisted(() => vi.fn<(messageId: string) => void>());
vi.mock("./MessageBlocks", async (original) => {
  const actual = await original<typeof import("./MessageBlocks")>();
  return {
    ...actual,
    MessageBlocks: (props: Parameters<typeof actual.MessageBlocks>[0]) => {
      drawnBodies(props.messageId);
      return actual.MessageBlocks(props);
    },
  };
});

import { countRenders } from "../../testing/renderCounts";
import { fakeStreamLayout, type StreamLayout } from "../../testing/streamLayout";
import type { MessageView } from "../snapshot";
import { ChatStream, type ChatStreamProps } from "./ChatStream";
import { placeContextMenu, type ChatContextMenu } from "./MessageContextMenu";
import type { StreamPlace } from "./streamPlace";

let layout: StreamLayout;

beforeEach(() => {
  copyToClipboard.mockClear();
  drawnBodies.mockClear();
  layout = fakeStreamLayout();
});
afterEach(() => {
  cleanup();
  layout.restore();
});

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
const many = (count: number, from = 0) => Array.from({ length: count }, (_, i) => msg(`m${from + i}`));
const shownIds = (container: Element) => Array.from(container.querySelectorAll("article"), (a) => a.getAttribute("data-message-id"));
const atEnd = (container: Element) => {
  const root = stream(container);
  return root.scrollTop === root.scrollHeight - root.clientHeight;
};
const smoothScrolls = () => layout.scrolls.filter((options) => options.behavior === "smooth");
// Lets the stream's scroll commands run to their end.
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 30)));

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

  it("draws only the rows in and near the visible part of a long conversation", async () => {
    const { container } = render(<ChatStream {...baseProps({ messages: many(1000) })} />);
    await settle();
    const ids = shownIds(container);
    expect(ids.length).toBeGreaterThan(5);
    expect(ids.length).toBeLessThan(60);
    expect(ids.at(-1)).toBe("m999");
    expect(ids).not.toContain("m0");
  });

  it("opens at the newest message and scrolls smoothly to it only when the count grows", async () => {
    const first = many(40);
    const { container, rerender } = render(<ChatStream {...baseProps({ messages: first })} />);
    await settle();
    expect(atEnd(container)).toBe(true);
    expect(smoothScrolls()).toEqual([]);

    stream(container).scrollTop = 0;
    rerender(<ChatStream {...baseProps({ messages: first.map((m) => ({ ...m, text: `${m.text}!` })) })} />);
    rerender(<ChatStream {...baseProps({ messages: first.slice(0, 30) })} />);
    await settle();
    expect(stream(container).scrollTop).toBe(0);
    expect(smoothScrolls()).toEqual([]);

    rerender(<ChatStream {...baseProps({ messages: [...first.slice(0, 30), msg("new")] })} />);
    await settle();
    expect(smoothScrolls().length).toBeGreaterThan(0);
    expect(atEnd(container)).toBe(true);
    expect(shownIds(container).at(-1)).toBe("new");
  });

  it("keeps the newest message in view when a history page brings earlier messages", async () => {
    const newest = many(20, 100);
    const { container, rerender } = render(<ChatStream {...baseProps({ messages: newest })} />);
    await settle();
    rerender(<ChatStream {...baseProps({ messages: [...many(100), ...newest] })} />);
    await settle();
    expect(atEnd(container)).toBe(true);
    expect(shownIds(container).at(-1)).toBe("m119");
    stream(container).scrollTop = 0;
    await settle();
    expect(shownIds(container)[0]).toBe("m0");
  });

  describe("earlier messages", () => {
    const slotTop = (container: Element, id: string) => {
      const article = container.querySelector(`article[data-message-id="${id}"]`)!;
      return parseFloat((article.parentElement as HTMLElement).style.top) - stream(container).scrollTop;
    };

    it("are asked for once the person scrolls near the top, once per page, and keep the person's place", async () => {
      const newest = many(50, 100);
      const onReachTop = vi.fn(() => true);
      const props = (messages: MessageView[], loading: boolean, more = true) =>
        baseProps({ messages, earlier: { more, loading, onReachTop } });
      const { container, rerender } = render(<ChatStream {...props(newest, false)} />);
      await settle();
      expect(onReachTop).not.toHaveBeenCalled();
      const loadingRow = () => container.querySelector('[role="status"].zun-history-loading')!;
      expect(loadingRow().textContent).toBe("");

      stream(container).scrollTop = 100;
      fireEvent.scroll(stream(container));
      fireEvent.scroll(stream(container));
      expect(onReachTop).toHaveBeenCalledTimes(1);

      rerender(<ChatStream {...props(newest, true)} />);
      expect(loadingRow().textContent).toBe("Загрузка более ранних сообщений…");
      // More scrolling while the page is on its way asks nothing more.
      fireEvent.scroll(stream(container));
      fireEvent.wheel(stream(container), { deltaY: -100 });
      expect(onReachTop).toHaveBeenCalledTimes(1);
      expect(document.activeElement).toBe(document.body);

      await settle();
      const before = slotTop(container, "m100");
      rerender(<ChatStream {...props([...many(50, 50), ...newest], false)} />);
      await settle();
      expect(loadingRow().textContent).toBe("");
      expect(slotTop(container, "m100")).toBe(before);
      expect(smoothScrolls()).toEqual([]);
      expect(atEnd(container)).toBe(false);
    });

    it("at the very top a wheel turn up asks for them; at the start of the conversation nothing is asked", async () => {
      const onReachTop = vi.fn(() => true);
      const props = (more: boolean) => baseProps({ messages: many(50), earlier: { more, loading: false, onReachTop } });
      const { container, rerender } = render(<ChatStream {...props(false)} />);
      await settle();
      stream(container).scrollTop = 0;
      fireEvent.wheel(stream(container), { deltaY: -100 });
      fireEvent.scroll(stream(container));
      expect(onReachTop).not.toHaveBeenCalled();
      expect(container.querySelector(".zun-history-loading")!.textContent).toBe("");

      rerender(<ChatStream {...props(true)} />);
      fireEvent.wheel(stream(container), { deltaY: 100 });
      expect(onReachTop).not.toHaveBeenCalled();
      fireEvent.wheel(stream(container), { deltaY: -100 });
      expect(onReachTop).toHaveBeenCalledTimes(1);
    });
  });

  it("scrolls the current find hit to the middle even when its row is not drawn", async () => {
    const messages = [...many(500), msg('b"]')];
    const hit = 10;
    const { container, rerender } = render(<ChatStream {...baseProps({ messages })} />);
    await settle();
    expect(shownIds(container)).not.toContain(`m${hit}`);

    rerender(<ChatStream {...baseProps({ messages, activeSearchMessageId: `m${hit}` })} />);
    await settle();
    const row = container.querySelector<HTMLElement>(`[data-message-id="m${hit}"]`)!;
    expect(row.classList.contains("is-search-hit")).toBe(true);
    const top = parseFloat(row.parentElement!.style.top) - stream(container).scrollTop;
    expect(top).toBeCloseTo((600 - 50) / 2, 0);

    // An id with quotes, and one that is not in the conversation.
    rerender(<ChatStream {...baseProps({ messages, activeSearchMessageId: 'b"]' })} />);
    await settle();
    expect(atEnd(container)).toBe(true);
    const before = layout.scrolls.length;
    rerender(<ChatStream {...baseProps({ messages, activeSearchMessageId: "gone" })} />);
    await settle();
    expect(layout.scrolls.length).toBe(before);
  });

  it("does not draw unchanged bubbles again when the workspace renders with new handlers", async () => {
    const messages = many(5);
    const props = () => baseProps({ messages, onSetContextMenu: vi.fn(), onApproveDecision: vi.fn(), onClarifySelect: vi.fn(), onInspectArtifact: vi.fn() });
    const { rerender } = render(<ChatStream {...props()} />);
    await settle();
    drawnBodies.mockClear();
    rerender(<ChatStream {...props()} />);
    rerender(<ChatStream {...props()} contextMenu={{ x: 1, y: 1, message: messages[0]!, selectedText: "" }} />);
    expect(drawnBodies).not.toHaveBeenCalled();

    const changed = messages.map((m) => (m.id === "m2" ? { ...m, text: "edited" } : m));
    rerender(<ChatStream {...props()} messages={changed} />);
    expect(drawnBodies.mock.calls).toEqual([["m2"]]);
  });

  it("is drawn again by a scroll only when the scroll brings other rows in", async () => {
    const { container } = render(<ChatStream {...baseProps({ messages: many(40) })} />);
    await settle();
    const shownAtEnd = shownIds(container);
    const renders = countRenders();
    try {
      // 10 px up from the end moves no row past the window's edges; the
      // scroll's end comes some time after its last event.
      stream(container).scrollTop -= 10;
      await act(() => new Promise<void>((done) => setTimeout(done, 300)));
      expect(shownIds(container)).toEqual(shownAtEnd);
      expect(renders.of("ChatStream")).toBe(0);

      stream(container).scrollTop = 0;
      await settle();
      expect(renders.of("ChatStream")).toBeGreaterThan(0);
      expect(shownIds(container)[0]).toBe("m0");
    } finally {
      renders.stop();
    }
  });

  it.each<[string, (root: HTMLElement) => void, boolean]>([
    ["in the middle", (root) => (root.scrollTop = 3000), false],
    ["at the newest message", () => {}, true],
  ])("comes back to where the person left it %s", async (_name, leave, leftAtEnd) => {
    const messages = many(200);
    const onLeave = vi.fn<(place: StreamPlace) => void>();
    const first = render(<ChatStream {...baseProps({ messages, onLeave })} />);
    await settle();
    leave(stream(first.container));
    await settle();
    const offset = stream(first.container).scrollTop;
    const shownBefore = shownIds(first.container);
    first.unmount();
    expect(onLeave).toHaveBeenCalledOnce();
    const place = onLeave.mock.calls[0]![0];
    expect(place).toMatchObject({ atEnd: leftAtEnd, offset });
    expect(place.measured.length).toBeGreaterThan(0);

    // A message arrived meanwhile.
    const later = [...messages, msg("later")];
    const again = render(<ChatStream {...baseProps({ messages: later, place })} />);
    await settle();
    if (leftAtEnd) {
      expect(atEnd(again.container)).toBe(true);
      expect(shownIds(again.container).at(-1)).toBe("later");
    } else {
      expect(stream(again.container).scrollTop).toBe(offset);
      expect(shownIds(again.container)).toEqual(shownBefore);
    }
    expect(smoothScrolls()).toEqual([]);
  });
});

describe("ChatStream through size changes", () => {
  // Text wraps: a row's height follows its message's length over the width.
  const wrapped = (slot: HTMLElement, width: number) => {
    const chars = 120 + (Number(slot.dataset.index) % 7) * 70;
    return 30 + 20 * Math.ceil(chars / (width / 8));
  };
  const changes: [string, { width?: number; height?: number }][] = [
    ["narrower (rows grow)", { width: 400 }],
    ["wider (rows shrink)", { width: 1400 }],
    ["lower", { height: 350 }],
    ["taller", { height: 900 }],
    ["narrower and lower", { width: 500, height: 400 }],
  ];
  // The first row reaching into the view, and how much of it is above the view's top.
  const firstInView = (container: Element) => {
    const root = stream(container);
    const slots = Array.from(root.querySelectorAll<HTMLElement>("[data-chat-rows] > [data-index]"));
    const top = (slot: HTMLElement) => parseFloat(slot.style.top) - root.scrollTop;
    const first = slots
      .filter((slot) => top(slot) + slot.offsetHeight > 0)
      .sort((a, b) => top(a) - top(b))[0]!;
    return { id: first.querySelector("article")!.getAttribute("data-message-id"), above: -top(first), height: first.offsetHeight };
  };

  beforeEach(() => {
    layout.restore();
    layout = fakeStreamLayout({ rowHeight: wrapped, firstReports: true });
  });

  it.each(changes)("stays at the newest message when the stream gets %s, and back", async (_name, size) => {
    const { container } = render(<ChatStream {...baseProps({ messages: many(300) })} />);
    await settle();
    expect(atEnd(container)).toBe(true);

    for (const next of [size, { width: 800, height: 600 }]) {
      act(() => layout.resize(next));
      await settle();
      expect(atEnd(container)).toBe(true);
      expect(shownIds(container).at(-1)).toBe("m299");
    }
  });

  it.each(changes)("keeps the row at the top of the view there when the stream gets %s, and back", async (_name, size) => {
    const { container } = render(<ChatStream {...baseProps({ messages: many(300) })} />);
    await settle();
    stream(container).scrollTop = 6000;
    // Rows drawn while scrolling are measured once it stops.
    await act(() => new Promise<void>((done) => setTimeout(done, 200)));
    const before = firstInView(container);

    for (const next of [size, { width: 800, height: 600 }]) {
      act(() => layout.resize(next));
      await settle();
      const now = firstInView(container);
      expect(now.id).toBe(before.id);
      // The same share of it, to the pixel.
      expect(Math.abs(now.above - (before.above / before.height) * now.height)).toBeLessThanOrEqual(1);
    }
  });
});

describe("ChatStream and the person's newest message", () => {
  // A bubble that did not go out shows its reason and two buttons below its text.
  const tall = (slot: HTMLElement) => (slot.querySelector("[role=alert]") ? 140 : 60);
  const mine = (extra: Partial<MessageView>) => msg("mine", "first line\nsecond line", { role: "user", ...extra });

  beforeEach(() => {
    layout.restore();
    layout = fakeStreamLayout({ rowHeight: tall, firstReports: true });
  });

  it("brings it back into view when it changes after the person scrolled away", async () => {
    const earlier = many(60);
    const { container, rerender } = render(<ChatStream {...baseProps({ messages: [...earlier, mine({ sending: true })] })} />);
    await settle();
    stream(container).scrollTop = 0;
    await settle();
    rerender(<ChatStream {...baseProps({ messages: [...earlier, mine({ unsent: "Файл не отправлен" })] })} />);
    await settle();
    expect(atEnd(container)).toBe(true);

    // A scroll of the person's own after that is theirs to keep, through a resize too.
    stream(container).scrollTop = 0;
    act(() => layout.resize({ height: 460 }));
    await settle();
    expect(stream(container).scrollTop).toBe(0);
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
