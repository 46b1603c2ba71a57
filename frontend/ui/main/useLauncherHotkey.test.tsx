// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { launcherHotkeyNote, parseLauncherHotkeyReply, type LauncherHotkeyReply } from "../settings/launcherHotkey";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { SET_LAUNCHER_HOTKEY, useLauncherHotkey } from "./useLauncherHotkey";

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

describe("the note under the launcher's key", () => {
  it.each<[LauncherHotkeyReply, string | null]>([
    [{ key: "Ctrl+Shift+K", refused: null }, null],
    [
      { key: "Alt+Space", refused: { key: "Ctrl+Alt+J", reason: "taken", message: "" } },
      "Сочетание Ctrl+Alt+J занято другой программой. Работает прежнее: Alt+Space.",
    ],
    [
      { key: "Alt+Space", refused: { key: "Ctrl+Ф", reason: "invalid", message: "unknown key" } },
      "Сочетание «Ctrl+Ф» нельзя назначить. Работает прежнее: Alt+Space.",
    ],
    [
      { key: null, refused: { key: "Alt+Space", reason: "unavailable", message: "no X server" } },
      "Не удалось назначить Alt+Space. Быстрый запрос сейчас без клавиши.",
    ],
  ])("%j reads %j", (reply, note) => {
    expect(launcherHotkeyNote(reply)).toBe(note);
  });

  it("reads an answer it does not know as refused for an unknown reason", () => {
    expect(parseLauncherHotkeyReply({ key: 5, refused: { key: "F8", reason: "odd" } })).toEqual({
      key: null,
      refused: { key: "F8", reason: "unavailable", message: "" },
    });
  });
});

describe("the launcher's key in the desktop program", () => {
  let shell: FakeShell;
  let grabbable: Set<string>;
  let held: string;

  beforeEach(() => {
    grabbable = new Set(["CommandOrControl+Space", "Ctrl+Shift+K"]);
    held = "";
    shell = installFakeShell();
    shell.answer(SET_LAUNCHER_HOTKEY, (args) => {
      const key = (args as { key: string }).key;
      if (!grabbable.has(key)) return { key: held || null, refused: { key, reason: "taken", message: "" } };
      held = key === "CommandOrControl+Space" ? "Alt+Space" : key;
      return { key: held, refused: null };
    });
  });
  afterEach(() => removeFakeShell());

  it("hands the stored key over at start and stores a recorded key only once the program holds it", async () => {
    let stored = "CommandOrControl+Space";
    const { result, rerender } = renderHook(() =>
      useLauncherHotkey(stored, (key) => {
        stored = key;
        return true;
      }),
    );
    await settle();
    expect(result.current).toMatchObject({ registered: "Alt+Space", note: null });

    act(() => result.current!.record("Ctrl+Alt+J"));
    await settle();
    expect(stored).toBe("CommandOrControl+Space");
    expect(result.current).toMatchObject({
      registered: "Alt+Space",
      note: "Сочетание Ctrl+Alt+J занято другой программой. Работает прежнее: Alt+Space.",
    });

    act(() => result.current!.record("Ctrl+Shift+K"));
    await settle();
    rerender();
    await settle();
    expect(stored).toBe("Ctrl+Shift+K");
    expect(result.current).toMatchObject({ registered: "Ctrl+Shift+K", note: null });
  });

  it("is absent outside the desktop program", () => {
    removeFakeShell();
    const { result } = renderHook(() => useLauncherHotkey("Ctrl+Shift+K", () => true));
    expect(result.current).toBeNull();
  });
});
