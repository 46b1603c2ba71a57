import { describe, expect, it } from "vitest";
import { hotkeyFromKeyPress, isModifierPress, type KeyPress } from "./pttHotkey";

const press = (key: string, code: string, held: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...held,
});

describe("hotkeyFromKeyPress", () => {
  it.each<[string, KeyPress, string | null]>([
    ["Control+Shift+p", press("P", "KeyP", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+P"],
    ["Meta+k", press("k", "KeyK", { metaKey: true }), "CommandOrControl+K"],
    ["right Alt alone", press("Alt", "AltRight", { altKey: true }), "RightAlt"],
    ["right Alt as AltGraph", press("AltGraph", "AltRight", { altKey: true }), "RightAlt"],
    ["left Alt alone", press("Alt", "AltLeft", { altKey: true }), "AltLeft"],
    ["Alt+F8", press("F8", "F8", { altKey: true }), "Alt+F8"],
    ["Shift alone", press("Shift", "ShiftLeft", { shiftKey: true }), "ShiftLeft"],
    ["Control alone", press("Control", "ControlRight", { ctrlKey: true }), "ControlRight"],
    ["Control with Shift held", press("Control", "ControlLeft", { ctrlKey: true, shiftKey: true }), "Shift+ControlLeft"],
    ["space bar", press(" ", "Space"), "Space"],
    ["Shift+space", press(" ", "Space", { shiftKey: true }), "Shift+Space"],
    ["a letter", press("q", "KeyQ"), "Q"],
    ["a named key", press("CapsLock", "CapsLock"), "CapsLock"],
    ["a key without a code", press("MediaPlayPause", ""), "MediaPlayPause"],
    ["Escape", press("Escape", "Escape"), null],
    ["Escape with modifiers", press("Escape", "Escape", { ctrlKey: true }), null],
  ])("%s", (_name, key, expected) => {
    expect(hotkeyFromKeyPress(key)).toBe(expected);
  });

  it("tells a lone modifier from a main key", () => {
    expect(
      [press("Control", "ControlLeft"), press("Meta", "MetaLeft"), press("Alt", "AltRight"), press("Shift", "ShiftRight"), press("p", "KeyP"), press("F8", "F8")].map(
        isModifierPress,
      ),
    ).toEqual([true, true, true, true, false, false]);
  });
});
