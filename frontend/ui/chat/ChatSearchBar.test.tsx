// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MessageView } from "../snapshot";
import { searchChat, stepMatch } from "./chatSearch";
import { ChatSearchBar, type ChatSearchBarProps } from "./ChatSearchBar";

afterEach(cleanup);

function setup(overrides: Partial<ChatSearchBarProps> = {}) {
  const props: ChatSearchBarProps = {
    open: true,
    query: "",
    currentIndex: 0,
    totalMatches: 0,
    onQueryChange: vi.fn(),
    onStep: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  const view = render(<ChatSearchBar {...props} />);
  const field = () => screen.getByPlaceholderText("Найти в диалоге...") as HTMLInputElement;
  const counter = () => view.container.querySelector(".zun-search-count")?.textContent;
  return { props, view, field, counter };
}

describe("ChatSearchBar", () => {
  it("is absent while closed", () => {
    const { view } = setup({ open: false });
    expect(view.container.innerHTML).toBe("");
  });

  it("is the labelled search region and takes the focus with its text selected on every opening", () => {
    const props: ChatSearchBarProps = {
      open: false,
      query: "старое",
      currentIndex: 0,
      totalMatches: 0,
      onQueryChange: vi.fn(),
      onStep: vi.fn(),
      onClose: vi.fn(),
    };
    const view = render(<ChatSearchBar {...props} />);
    for (let round = 0; round < 2; round++) {
      (document.body as HTMLElement).focus();
      view.rerender(<ChatSearchBar {...props} open={true} />);
      const region = screen.getByRole("search", { name: "Поиск по диалогу" });
      expect(region.className).toBe("zun-search-bar");
      const field = region.querySelector("input")!;
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, "старое".length]);
      view.rerender(<ChatSearchBar {...props} open={false} />);
    }
  });

  it("reports every change of the query", () => {
    const { props, field } = setup();
    fireEvent.input(field(), { target: { value: "ab" } });
    expect(props.onQueryChange).toHaveBeenCalledWith("ab");
  });

  it.each<[string, { key: string; shiftKey?: boolean }, "next" | "prev" | "close" | null]>([
    ["Enter", { key: "Enter" }, "next"],
    ["Shift+Enter", { key: "Enter", shiftKey: true }, "prev"],
    ["ArrowDown", { key: "ArrowDown" }, "next"],
    ["ArrowUp", { key: "ArrowUp" }, "prev"],
    ["Escape", { key: "Escape" }, "close"],
    ["a letter", { key: "a" }, null],
  ])("%s", (_name, keys, outcome) => {
    const { props, field } = setup({ query: "a", totalMatches: 3 });
    const notPrevented = fireEvent.keyDown(field(), keys);
    expect(notPrevented).toBe(outcome === null);
    if (outcome === "close") expect(props.onClose).toHaveBeenCalledTimes(1);
    else if (outcome) expect(props.onStep).toHaveBeenCalledWith(outcome);
    else {
      expect(props.onStep).not.toHaveBeenCalled();
      expect(props.onClose).not.toHaveBeenCalled();
    }
  });

  it.each<[string, string, number, number, string]>([
    ["hits", "ab", 1, 5, "2 / 5"],
    ["a query without hits", "zz", 0, 0, "0 / 0"],
    ["a blank query", "  ", 0, 0, ""],
  ])("counter with %s", (_name, query, currentIndex, totalMatches, expected) => {
    const { counter } = setup({ query, currentIndex, totalMatches });
    expect(counter()).toBe(expected);
  });

  it.each<[string, string, number, boolean, string | null]>([
    ["no hits in a conversation loaded whole", "маяк", 0, false, null],
    ["no hits while older messages wait at the agent", "маяк", 0, true, "Поиск только по загруженным сообщениям"],
    ["hits while older messages wait at the agent", "маяк", 2, true, "Поиск только по загруженным сообщениям"],
    ["a blank query while older messages wait at the agent", " ", 0, true, null],
  ])("with %s, says what was searched", (_name, query, totalMatches, olderNotLoaded, said) => {
    const { view } = setup({ query, totalMatches, olderNotLoaded });
    expect(view.container.querySelector(".zun-search-scope")?.textContent ?? null).toBe(said);
  });

  it("steps with its buttons only while there are hits, and closes", () => {
    const labels: Array<[string, string]> = [
      ["Предыдущее совпадение", "Предыдущее совпадение (Shift+Enter)"],
      ["Следующее совпадение", "Следующее совпадение (Enter)"],
      ["Закрыть поиск", "Закрыть поиск (Esc)"],
    ];
    const none = setup({ query: "zz" });
    const [prev, next, close] = labels.map(([name, title]) => {
      const button = screen.getByRole("button", { name }) as HTMLButtonElement;
      expect(button.title).toBe(title);
      return button;
    });
    expect([prev!.disabled, next!.disabled, close!.disabled]).toEqual([true, true, false]);
    fireEvent.click(close!);
    expect(none.props.onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const some = setup({ query: "a", totalMatches: 2 });
    fireEvent.click(screen.getByRole("button", { name: "Предыдущее совпадение" }));
    fireEvent.click(screen.getByRole("button", { name: "Следующее совпадение" }));
    expect(vi.mocked(some.props.onStep).mock.calls).toEqual([["prev"], ["next"]]);
  });
});

// The bar driven the way the workspace drives it: hits from the messages, the
// index reset on a new query and moved by the steps.
function SearchOverMessages({ messages }: { messages: MessageView[] }) {
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const hits = searchChat(messages, query);
  return (
    <div>
      <ChatSearchBar
        open={true}
        query={query}
        currentIndex={index}
        totalMatches={hits.length}
        onQueryChange={(text) => {
          setQuery(text);
          setIndex(0);
        }}
        onStep={(direction) => setIndex((current) => stepMatch(current, hits.length, direction))}
        onClose={() => {}}
      />
      <output>{hits[index]?.messageId ?? ""}</output>
    </div>
  );
}

describe("searching a dialog", () => {
  it("walks the hits across messages, round and back", () => {
    const message = (id: string, text: string): MessageView => ({ id, agentId: "a1", sessionId: "s1", text, role: "user", createdAt: 0 });
    const view = render(<SearchOverMessages messages={[message("m1", "кот и КОТ"), message("m2", "собака"), message("m3", "котлета")]} />);
    const field = screen.getByPlaceholderText("Найти в диалоге...");
    const counter = () => view.container.querySelector(".zun-search-count")?.textContent;
    const current = () => view.container.querySelector("output")?.textContent;

    fireEvent.input(field, { target: { value: "кот" } });
    expect([counter(), current()]).toEqual(["1 / 3", "m1"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect([counter(), current()]).toEqual(["2 / 3", "m1"]);
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect([counter(), current()]).toEqual(["3 / 3", "m3"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect([counter(), current()]).toEqual(["1 / 3", "m1"]);
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect([counter(), current()]).toEqual(["3 / 3", "m3"]);

    fireEvent.input(field, { target: { value: "жираф" } });
    expect(counter()).toBe("0 / 0");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(counter()).toBe("0 / 0");
  });
});
