// @vitest-environment happy-dom
// Where the person's keys go in the main window: what opens on top takes the
// keyboard and keeps it, and when it goes the keyboard comes back to where it was.
import { act, cleanup, fireEvent, render, screen, waitFor, configure } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { mainWindowWorld } from "../../testing/mainWindowFixture";
import { hashAppLockPin } from "../lock/pinHash";
import { tabStopsIn } from "../components/keyboardPlace";
import { frameBatchesHolding } from "./frameBatch";
import { MainWindow } from "./MainWindow";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  installFakeShell({ answers: { update_tray_status: { result: null }, choose_attachment_files: { result: [] } } });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

const tick = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const composer = () => document.querySelector<HTMLTextAreaElement>("textarea.zun-composer-textarea")!;
const shell = () => document.querySelector(".zun-shell")!;

async function showWindow(settings?: Record<string, unknown>) {
  const world = await mainWindowWorld(["a"], settings);
  render(<MainWindow services={world.services} />);
  await waitFor(() => expect(world.controller.booted).toBe(true));
  await tick();
  act(() => world.connections.get("a")!.greet("a", ["history"]));
  await waitFor(() => expect(frameBatchesHolding()).toBe(0));
  return world;
}

function pressTab(shift = false): void {
  const target = document.activeElement ?? document.body;
  // happy-dom moves nothing on Tab; what the page does with it is what counts here.
  const moved = fireEvent.keyDown(target, { key: "Tab", shiftKey: shift });
  if (moved) throw new Error("Tab left to the browser: the keyboard could walk out of the dialog");
}

describe("a drawer or dialog opened from the window", () => {
  it.each([
    ["Настройки", "Настройки Zun Desktop"],
    ["Внешние каналы", "Внешние каналы"],
    ["Подключить агента", "Подключение агента Zun Desktop"],
  ])("%s takes the keyboard, keeps Tab inside, makes the rest inert and gives the keyboard back on Escape", async (opener, name) => {
    await showWindow();
    const button = screen.getByRole("button", { name: opener });
    button.focus();
    fireEvent.click(button);
    const dialog = await screen.findByRole("dialog", { name });
    await tick();
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(shell().hasAttribute("inert")).toBe(true);

    const stops = tabStopsIn(dialog);
    stops.at(-1)!.focus();
    pressTab();
    expect(document.activeElement).toBe(stops[0]);
    pressTab(true);
    expect(document.activeElement).toBe(stops.at(-1));

    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name })).toBeNull());
    expect(shell().hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: opener }));
  });
});

describe("the keyboard comes back to the message field", () => {
  it("after find is closed with Escape", async () => {
    await showWindow();
    composer().focus();
    fireEvent.keyDown(window, { key: "f", code: "KeyF", ctrlKey: true });
    const field = await screen.findByPlaceholderText("Найти в диалоге...");
    await tick();
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: "Escape" });
    await waitFor(() => expect(screen.queryByPlaceholderText("Найти в диалоге...")).toBeNull());
    expect(document.activeElement).toBe(composer());
  });

  it("after the desktop's file dialog, chosen or cancelled", async () => {
    await showWindow();
    const file = screen.getByRole("button", { name: /Файл/ });
    file.focus();
    fireEvent.click(file);
    await waitFor(() => expect(document.activeElement).toBe(composer()));
  });

  it("after unlocking with the PIN", async () => {
    await showWindow({ appLockEnabled: true, appLockPinHash: await hashAppLockPin("2468") });
    const pin = await screen.findByLabelText("PIN-код разблокировки");
    fireEvent.input(pin, { target: { value: "2468" } });
    fireEvent.click(screen.getByRole("button", { name: "Разблокировать" }));
    await waitFor(() => expect(document.activeElement).toBe(composer()));
  });
});

describe("the keyboard never falls on nothing", () => {
  it("starts in the message field, and a focused control that goes away hands it back there, a click on nothing not", async () => {
    await showWindow();
    await waitFor(() => expect(document.activeElement).toBe(composer()));
    const gone = document.createElement("button");
    shell().append(gone);
    gone.focus();
    gone.remove();
    await waitFor(() => expect(document.activeElement).toBe(composer()));

    // A person who clicked on nothing (to select text) put it there: it stays.
    fireEvent.mouseDown(document.body);
    composer().blur();
    fireEvent.mouseUp(document.body);
    shell().append(document.createElement("div"));
    await tick();
    expect(document.activeElement).toBe(document.body);
  });

  it("a letter typed after a click on nothing, or on a button, goes to the message field with the keyboard", async () => {
    await showWindow();
    await waitFor(() => expect(document.activeElement).toBe(composer()));
    const clickOnNothing = () => {
      fireEvent.mouseDown(document.body);
      composer().blur();
      fireEvent.mouseUp(document.body);
    };
    // What a key does where no text goes, and what the field holds after it.
    const cases: [string, () => void, { key: string; ctrlKey?: boolean }, string][] = [
      ["a letter after a click on nothing", clickOnNothing, { key: "т" }, "т"],
      ["a space after a click on nothing", clickOnNothing, { key: " " }, "т "],
      ["a letter on a button", () => screen.getByRole("button", { name: "Новый диалог" }).focus(), { key: "x" }, "т x"],
      ["a space on a button is the button's", () => screen.getByRole("button", { name: "Новый диалог" }).focus(), { key: " " }, "т x"],
      ["a shortcut is the shortcut's", clickOnNothing, { key: "q", ctrlKey: true }, "т x"],
      ["a key that types nothing", clickOnNothing, { key: "ArrowDown" }, "т x"],
    ];
    for (const [name, before, key, held] of cases) {
      before();
      fireEvent.keyDown(document.activeElement ?? document.body, key);
      expect(composer().value, name).toBe(held);
    }
    expect(document.activeElement).not.toBe(composer());
    clickOnNothing();
    fireEvent.keyDown(document.body, { key: "!" });
    expect(document.activeElement).toBe(composer());
    expect(composer().value).toBe("т x!");
  });

  it("goes round the window's controls with Tab, never stopping on the page", async () => {
    await showWindow();
    const stops = tabStopsIn(document.body);
    stops.at(-1)!.focus();
    pressTab();
    expect(document.activeElement).toBe(stops[0]);
    pressTab(true);
    expect(document.activeElement).toBe(stops.at(-1));
  });
});
