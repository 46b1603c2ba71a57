// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FAVORITE_LIMIT_WARNING, MODEL_LIST_MISSING, MODEL_LIST_WAIT_MS, ModelPicker, type ModelPickerProps } from "./ModelPicker";
import type { ModelOption } from "./modelList";
import { ProviderLogo } from "./ProviderLogo";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const MODELS: ModelOption[] = [
  { id: "sonnet", label: "Sonnet", provider: "anthropic", contextWindow: 200_000, supportsReasoning: true },
  { id: "gpt-4o", label: "GPT-4o", provider: "openai", contextWindow: 128_000 },
  { id: "haiku", label: "Haiku", provider: "anthropic" },
];

function setup(overrides: Partial<ModelPickerProps> = {}) {
  const props: ModelPickerProps = {
    open: true,
    onClose: vi.fn(),
    models: MODELS,
    selectedModelId: "sonnet",
    favoriteModelIds: [],
    reasoningEffort: "medium",
    onSelectModel: vi.fn(),
    onChangeFavorites: vi.fn(),
    onChangeReasoningEffort: vi.fn(),
    ...overrides,
  };
  const view = render(<ModelPicker {...props} />);
  const rerender = (next: Partial<ModelPickerProps>) => {
    Object.assign(props, next);
    view.rerender(<ModelPicker {...props} />);
  };
  return { props, rerender, view };
}

const dialog = () => screen.getByRole("dialog", { name: "Выбор модели и уровня размышлений" });
const rows = () => screen.queryAllByRole("option");
const rowLabels = () => rows().map((row) => row.querySelector(".zun-model-name")!.textContent);
const highlighted = () => rows().findIndex((row) => row.classList.contains("is-highlighted"));
const press = (key: string) => fireEvent.keyDown(screen.getByLabelText("Поиск модели"), { key });
// The list's place in the dialog: the listbox and what is said beside it (loading, nothing found).
const listArea = () => dialog().querySelector<HTMLElement>("[data-model-list-area]")!;
// A row's star stands beside the row and names it.
const starOf = (row: HTMLElement) =>
  dialog().querySelector<HTMLButtonElement>(`button[aria-describedby="${row.querySelector(".zun-model-name span")!.id}"]`)!;
const levelButtons = () => within(screen.getByRole("radiogroup", { name: "Уровень размышлений" })).getAllByRole("radio");

describe("before the agent's list arrives", () => {
  it("says the list is loading, not that nothing matched", () => {
    const { rerender } = setup({ models: [], loading: true });
    const list = listArea();
    expect(within(list).getByRole("status").textContent).toContain("Загрузка списка моделей…");
    expect(list.textContent).not.toContain("не найдены");
    rerender({ models: MODELS, loading: false });
    expect(within(list).getAllByRole("option")).toHaveLength(3);
    rerender({ models: [], loading: false });
    expect(list.textContent).toBe("Модели по запросу «» не найдены");
  });

  it("says a list that does not come has not come, and asks again on request", () => {
    vi.useFakeTimers();
    const onAskAgain = vi.fn();
    const { rerender } = setup({ models: [], loading: true, onAskAgain });
    const list = listArea();
    act(() => void vi.advanceTimersByTime(MODEL_LIST_WAIT_MS - 1));
    expect(list.textContent).toContain("Загрузка списка моделей…");
    act(() => void vi.advanceTimersByTime(1));
    expect(within(list).getByRole("status").textContent).toContain(MODEL_LIST_MISSING);

    fireEvent.click(within(list).getByRole("button", { name: "Запросить снова" }));
    expect(onAskAgain).toHaveBeenCalledTimes(1);
    expect(list.textContent).toContain("Загрузка списка моделей…");
    expect(document.activeElement).toBe(screen.getByLabelText("Поиск модели"));
    act(() => void vi.advanceTimersByTime(MODEL_LIST_WAIT_MS));
    expect(list.textContent).toContain(MODEL_LIST_MISSING);

    rerender({ models: MODELS, loading: false });
    expect(within(list).getAllByRole("option")).toHaveLength(3);
    // Closed and opened again, the wait starts anew.
    rerender({ open: false, models: [], loading: true });
    rerender({ open: true });
    expect(listArea().textContent).toContain("Загрузка списка моделей…");
  });
});

describe("ModelPicker rendering", () => {
  it("renders nothing while closed", () => {
    const { view } = setup({ open: false });
    expect(view.container.innerHTML).toBe("");
  });

  it("shows each model's provider, id, context window, reasoning badge and selection", () => {
    setup({ favoriteModelIds: ["haiku"] });
    expect(dialog().getAttribute("aria-modal")).toBe("true");
    expect(dialog().querySelector(".zun-ps-modal.is-compact")).not.toBeNull();
    expect(screen.getByText("Избранное: 1/6 · навигация ↑/↓, Enter, Esc")).toBeTruthy();
    expect(screen.getByRole("listbox", { name: "Список моделей" }).classList.contains("zun-model-list")).toBe(true);
    expect(rowLabels()).toEqual(["Haiku", "GPT-4o", "Sonnet ✓"]);

    const [haiku, gpt, sonnet] = rows();
    expect(sonnet!.getAttribute("aria-selected")).toBe("true");
    expect(sonnet!.className).toBe("zun-model-item is-selected is-highlighted");
    expect(gpt!.getAttribute("aria-selected")).toBe("false");
    expect(sonnet!.querySelector(".zun-model-sub")!.textContent).toBe("anthropic · sonnet · 200K");
    expect(haiku!.querySelector(".zun-model-sub")!.textContent).toBe("anthropic · haiku");
    expect(sonnet!.querySelector(".zun-model-sub code")!.textContent).toBe("sonnet");
    const badge = within(sonnet!).getByText("Reasoning");
    expect(badge.className).toBe("zun-ps-badge tone-accent");
    expect(badge.getAttribute("title")).toBe("Поддерживает размышления");
    expect(within(gpt!).queryByText("Reasoning")).toBeNull();
    expect(sonnet!.querySelector(".zun-provider-icon img")!.getAttribute("src")).toBe("/assets/providers/anthropic.png");

    // A listbox holds its options only: what it says of itself and the stars stand beside it.
    const listbox = screen.getByRole("listbox", { name: "Список моделей" });
    expect([...listbox.children].map((child) => child.getAttribute("role"))).toEqual(["option", "option", "option"]);
    expect(within(listbox).queryAllByRole("button")).toEqual([]);
    expect(screen.getByRole("option", { name: /^Sonnet ?, anthropic · sonnet · 200K ?, Reasoning$/ })).toBe(sonnet);
    const pinned = starOf(haiku!);
    expect(pinned).toBe(screen.getByRole("button", { name: "Убрать из избранного", description: "Haiku" }));
    expect(pinned.className).toBe("zun-star-btn is-fav");
    expect(pinned.getAttribute("aria-pressed")).toBe("true");
    expect(pinned.getAttribute("aria-label")).toBe("Убрать из избранного");
    expect(pinned.getAttribute("title")).toBe("Убрать из избранного");
    const unpinned = starOf(gpt!);
    expect(unpinned.className).toBe("zun-star-btn");
    expect(unpinned.getAttribute("aria-pressed")).toBe("false");
    expect(unpinned.getAttribute("aria-label")).toBe("Закрепить в избранном");
    expect(unpinned.getAttribute("title")).toBe("Добавить в избранное (★)");
  });

  it("reads an empty list with nothing between the quotes", () => {
    setup({ models: [], selectedModelId: "" });
    expect(rows()).toEqual([]);
    expect(listArea().textContent).toBe("Модели по запросу «» не найдены");
    expect(screen.queryByText("Очистить")).toBeNull();
  });

  it("filters by the search text, offers to clear it, and names the query when nothing matches", () => {
    setup();
    const field = screen.getByLabelText("Поиск модели") as HTMLInputElement;
    expect(field.getAttribute("placeholder")).toBe("Поиск по названию модели или провайдеру...");
    fireEvent.input(field, { target: { value: "anthro" } });
    expect(rowLabels()).toEqual(["Haiku", "Sonnet ✓"]);
    fireEvent.input(field, { target: { value: "mistral" } });
    expect(listArea().textContent).toBe("Модели по запросу «mistral» не найдены");
    fireEvent.click(screen.getByText("Очистить"));
    expect(field.value).toBe("");
    expect(rows()).toHaveLength(3);
    expect(screen.queryByText("Очистить")).toBeNull();
  });

  it("focuses the search field on the next turn after opening", () => {
    vi.useFakeTimers();
    setup();
    const field = screen.getByLabelText("Поиск модели");
    expect(document.activeElement).not.toBe(field);
    act(() => {
      vi.runAllTimers();
    });
    expect(document.activeElement).toBe(field);
  });
});

describe("ModelPicker highlight and keys", () => {
  it("starts on the selected row, or the first row when it is not listed", () => {
    setup({ selectedModelId: "gpt-4o" });
    expect(rowLabels()[highlighted()]).toBe("GPT-4o ✓");
    cleanup();
    setup({ selectedModelId: "gone" });
    expect(highlighted()).toBe(0);
  });

  it("wraps with the arrows and picks the highlighted row with Enter, closing the picker", () => {
    const { props } = setup({ selectedModelId: "gpt-4o" });
    // Sorted: GPT-4o, Haiku, Sonnet.
    press("ArrowUp");
    expect(highlighted()).toBe(2);
    press("ArrowDown");
    expect(highlighted()).toBe(0);
    press("ArrowUp");
    press("Enter");
    expect(props.onSelectModel).toHaveBeenCalledWith(MODELS[0]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the close button", () => screen.getByLabelText("Закрыть пикер моделей")],
    ["a star", () => screen.getAllByRole("button", { name: "Закрепить в избранном" })[0]!],
  ])("leaves Enter on %s to that button", (_name, button) => {
    const { props } = setup();
    expect(fireEvent.keyDown(button(), { key: "Enter" })).toBe(true);
    expect(props.onSelectModel).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("keeps its Escape from the window's other listeners", () => {
    const { props } = setup();
    const windowEscape = vi.fn();
    window.addEventListener("keydown", windowEscape);
    press("Escape");
    window.removeEventListener("keydown", windowEscape);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(windowEscape).not.toHaveBeenCalled();
  });

  it("does nothing on Enter with an empty list", () => {
    const { props } = setup({ models: [] });
    press("ArrowDown");
    press("Enter");
    expect(props.onSelectModel).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("moves the highlight to the top when the query or the number of rows changes", () => {
    const { rerender } = setup({ selectedModelId: "sonnet" });
    expect(highlighted()).toBe(2);
    fireEvent.input(screen.getByLabelText("Поиск модели"), { target: { value: "a" } });
    expect(highlighted()).toBe(0);
    fireEvent.input(screen.getByLabelText("Поиск модели"), { target: { value: "" } });
    press("ArrowUp");
    expect(highlighted()).toBe(2);
    // The agent's picker arrives after the favourites-only list was shown.
    rerender({ models: [...MODELS, { id: "o3", label: "o3", provider: "openai" }] });
    expect(highlighted()).toBe(0);
    fireEvent.input(screen.getByLabelText("Поиск модели"), { target: { value: "zzz" } });
    expect(highlighted()).toBe(-1);
  });

  it("highlights on hover and picks on click", () => {
    const { props } = setup();
    fireEvent.mouseMove(rows()[1]!);
    expect(highlighted()).toBe(1);
    fireEvent.click(rows()[1]!);
    expect(props.onSelectModel).toHaveBeenCalledWith(MODELS[2]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Escape", () => press("Escape")],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Закрыть пикер моделей"))],
    ["a click on the backdrop", () => fireEvent.click(dialog())],
  ])("closes on %s without picking", (_name, close) => {
    const { props } = setup();
    close();
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onSelectModel).not.toHaveBeenCalled();
  });

  it("stays open on a click inside the modal", () => {
    const { props } = setup();
    fireEvent.click(screen.getByText("Выбор модели"));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("clears the search and the warning when it opens again", () => {
    const six = ["a", "b", "c", "d", "e", "f"];
    const { rerender } = setup({ favoriteModelIds: six, selectedModelId: "haiku" });
    fireEvent.input(screen.getByLabelText("Поиск модели"), { target: { value: "gpt" } });
    fireEvent.click(starOf(rows()[0]!));
    expect(screen.getByRole("status").textContent).toBe(FAVORITE_LIMIT_WARNING);
    rerender({ open: false });
    rerender({ open: true });
    expect((screen.getByLabelText("Поиск модели") as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("status")).toBeNull();
    expect(rows()).toHaveLength(3);
    expect(rowLabels()[highlighted()]).toBe("Haiku ✓");
  });
});

describe("ModelPicker favourites", () => {
  it("pins without picking the row", () => {
    const { props } = setup({ favoriteModelIds: ["haiku"] });
    fireEvent.click(starOf(rows()[1]!));
    expect(props.onChangeFavorites).toHaveBeenCalledWith(["haiku", "gpt-4o"]);
    expect(props.onSelectModel).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("refuses a seventh favourite with the warning, and unpinning sends the remaining five", () => {
    const six = ["x1", "x2", "haiku", "x3", "x4", "x5"];
    const { props } = setup({ favoriteModelIds: six });
    expect(screen.getByText("Избранное: 6/6 · навигация ↑/↓, Enter, Esc")).toBeTruthy();
    fireEvent.click(screen.getAllByLabelText("Закрепить в избранном")[0]!);
    expect(props.onChangeFavorites).not.toHaveBeenCalled();
    const warning = screen.getByRole("status");
    expect(warning.textContent).toBe(
      "Можно закрепить не более 6 избранных моделей. Снимите ★ с одной из них, чтобы добавить новую.",
    );
    fireEvent.click(screen.getByLabelText("Убрать из избранного"));
    expect(props.onChangeFavorites).toHaveBeenCalledWith(["x1", "x2", "x3", "x4", "x5"]);
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("ModelPicker reasoning", () => {
  it("sends a level and stays open; the agent's level is the active one", () => {
    const { props } = setup({ reasoningEffort: "high" });
    expect(levelButtons().map((b) => b.textContent)).toEqual(["Выкл", "Низкий", "Средний", "Высокий", "Макс"]);
    expect(levelButtons().map((b) => b.getAttribute("aria-checked"))).toEqual(["false", "false", "false", "true", "false"]);
    expect(levelButtons()[3]!.classList.contains("is-active")).toBe(true);
    fireEvent.click(levelButtons()[4]!);
    expect(props.onChangeReasoningEffort).toHaveBeenCalledWith("max");
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("shows an unknown level as off", () => {
    setup({ reasoningEffort: "turbo" });
    expect(levelButtons()[0]!.getAttribute("aria-checked")).toBe("true");
  });

  it("follows the highlighted row, not the selected model", () => {
    setup({ selectedModelId: "sonnet" });
    // Sorted: GPT-4o, Haiku, Sonnet; the highlight starts on Sonnet, which reasons.
    expect(levelButtons().every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.queryByText(/не поддерживает настройку размышлений/)).toBeNull();
    fireEvent.mouseMove(rows()[0]!);
    expect(levelButtons().every((b) => (b as HTMLButtonElement).disabled && b.style.opacity === "0.45")).toBe(true);
    expect(screen.getByText("Модель «GPT-4o» не поддерживает настройку размышлений")).toBeTruthy();
  });

  it("leaves the levels alone when there is no model at all", () => {
    setup({ models: [], selectedModelId: "" });
    expect(levelButtons().every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("ProviderLogo", () => {
  it("falls back to the initials when the picture fails, and retries a new picture", () => {
    const view = render(<ProviderLogo provider="My Cloud!" />);
    const icon = view.container.querySelector(".zun-provider-icon")!;
    expect(icon.getAttribute("title")).toBe("My Cloud!");
    fireEvent.error(icon.querySelector("img")!);
    expect(icon.textContent).toBe("MY");
    expect(icon.querySelector("img")).toBeNull();
    view.rerender(<ProviderLogo provider="Claude" />);
    expect(icon.querySelector("img")!.getAttribute("src")).toBe("/assets/providers/claude.png");
    view.rerender(<ProviderLogo provider="" />);
    fireEvent.error(icon.querySelector("img")!);
    expect(icon.textContent).toBe("AI");
  });
});
