// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PaletteItem } from "./commandPalette";
import { CommandPalette, PALETTE_PLACEHOLDER } from "./CommandPalette";

const ITEMS: PaletteItem[] = [
  { id: "agent:a1", category: "agent", title: "Alpha", subtitle: "LAN", shortcut: "⌘1", targetId: "a1" },
  { id: "agent:a2", category: "agent", title: "Beta", targetId: "a2" },
  { id: "cmd:/new", category: "command", title: "/new", subtitle: "Начать новый диалог", targetId: "/new" },
];

afterEach(cleanup);

function open(onSelect = vi.fn(), onClose = vi.fn()) {
  const view = render(<CommandPalette open items={ITEMS} onSelect={onSelect} onClose={onClose} />);
  return { view, onSelect, onClose, input: screen.getByPlaceholderText(PALETTE_PLACEHOLDER) as HTMLInputElement };
}

function selectedTitle(): string | null {
  return document.querySelector('[aria-selected="true"] .zun-palette-title')?.textContent ?? null;
}

describe("CommandPalette", () => {
  it("renders nothing while closed", () => {
    render(<CommandPalette open={false} items={ITEMS} onSelect={vi.fn()} onClose={vi.fn()} />);
    expect(document.querySelector(".zun-palette-backdrop")).toBeNull();
  });

  it("shows each row's tag, title, subtitle and shortcut, focusing the input", () => {
    const { input } = open();
    expect(screen.getByRole("dialog", { name: "Палитра команд" })).toBeTruthy();
    expect(document.activeElement).toBe(input);
    const first = document.querySelectorAll(".zun-palette-item")[0]!;
    expect(first.classList.contains("is-selected")).toBe(true);
    expect(first.textContent).toBe("Агент, Alpha, LAN⌘1");
    // Heard with a pause between tag, title and subtitle; the key is the row's shortcut, not part of its name.
    expect(screen.getAllByRole("option")[0]).toBe(screen.getByRole("option", { name: /^Агент ?, Alpha ?, LAN$/ }));
    expect(first.getAttribute("aria-keyshortcuts")).toBe("Meta+1");
  });

  it("steps with the arrows, wrapping both ways, and chooses with Enter", () => {
    const { input, onSelect, onClose } = open();
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selectedTitle()).toBe("/new");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selectedTitle()).toBe("Beta");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith(ITEMS[1]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("resets the selection when the query changes and says when nothing matches", () => {
    const { input, onSelect, onClose } = open();
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.input(input, { target: { value: "@" } });
    expect(selectedTitle()).toBe("Alpha");
    fireEvent.input(input, { target: { value: "zzz" } });
    expect(screen.getByText("Ничего не найдено по запросу «zzz»")).toBeTruthy();
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("names its field and list, and tells a screen reader which row the arrows are on", () => {
    const { input } = open();
    const field = screen.getByRole("combobox", { name: "Поиск в палитре команд" });
    expect(field).toBe(input);
    const list = screen.getByRole("listbox", { name: "Результаты поиска" });
    expect(field.getAttribute("aria-controls")).toBe(list.id);
    const active = () => document.getElementById(field.getAttribute("aria-activedescendant") ?? "")?.querySelector(".zun-palette-title")?.textContent;
    expect(active()).toBe("Alpha");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(active()).toBe("/new");
    fireEvent.input(input, { target: { value: "zzz" } });
    expect(field.hasAttribute("aria-activedescendant")).toBe(false);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("selects on pointing, chooses on click, and closes on the backdrop or Escape only", () => {
    const { input, onSelect, onClose } = open();
    const rows = document.querySelectorAll(".zun-palette-item");
    fireEvent.mouseEnter(rows[2]!);
    expect(selectedTitle()).toBe("/new");
    fireEvent.click(document.querySelector(".zun-palette-modal")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(rows[2]!);
    expect(onSelect).toHaveBeenCalledWith(ITEMS[2]);
    fireEvent.click(document.querySelector(".zun-palette-backdrop")!);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("starts over with an empty query on every opening", () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const { view, input } = open(onSelect, onClose);
    fireEvent.input(input, { target: { value: "beta" } });
    view.rerender(<CommandPalette open={false} items={ITEMS} onSelect={onSelect} onClose={onClose} />);
    view.rerender(<CommandPalette open items={ITEMS} onSelect={onSelect} onClose={onClose} />);
    const reopened = screen.getByPlaceholderText(PALETTE_PLACEHOLDER) as HTMLInputElement;
    expect(reopened.value).toBe("");
    expect(document.querySelectorAll(".zun-palette-item")).toHaveLength(3);
  });
});

describe("CommandPalette under a changing list", () => {
  it("keeps the selection on a row when the list shrinks and scrolls the selected row into view", () => {
    const scrolled: string[] = [];
    const scrollIntoView = vi.fn(function (this: HTMLElement) {
      scrolled.push(this.querySelector(".zun-palette-title")?.textContent ?? "");
    });
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", { value: scrollIntoView, configurable: true });
    const { view, input, onSelect } = open();
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(scrolled.at(-1)).toBe("/new");
    view.rerender(<CommandPalette open items={ITEMS.slice(0, 2)} onSelect={onSelect} onClose={vi.fn()} />);
    expect(selectedTitle()).toBe("Beta");
    expect(scrolled.at(-1)).toBe("Beta");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith(ITEMS[1]);
    Reflect.deleteProperty(HTMLElement.prototype, "scrollIntoView");
  });
});
