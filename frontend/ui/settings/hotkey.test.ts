import { describe, expect, it } from "vitest";
import { hotkeyFromEvent, type HotkeyPress } from "./hotkey";

const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)";

function press(key: string, held: Partial<Omit<HotkeyPress, "key">> = {}): HotkeyPress {
  return { key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...held };
}

describe("hotkeyFromEvent", () => {
  it.each<[string, HotkeyPress, string, string]>([
    ["Meta and Shift with k", press("k", { metaKey: true, shiftKey: true }), LINUX, "Cmd+Shift+K"],
    ["Ctrl and Shift with k", press("K", { ctrlKey: true, shiftKey: true }), LINUX, "Ctrl+Shift+K"],
    ["every modifier in order", press("x", { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), LINUX, "Cmd+Ctrl+Alt+Shift+X"],
    ["Alt on a Mac", press(" ", { altKey: true }), MAC, "Option+Space"],
    ["Alt elsewhere", press(" ", { altKey: true }), LINUX, "Alt+Space"],
    ["a named key", press("F8"), LINUX, "F8"],
    ["an arrow with Ctrl", press("ArrowUp", { ctrlKey: true }), LINUX, "Ctrl+ArrowUp"],
    ["Shift alone", press("Shift", { shiftKey: true }), LINUX, ""],
    ["Control alone", press("Control", { ctrlKey: true }), LINUX, ""],
    ["Alt alone", press("Alt", { altKey: true }), MAC, ""],
    ["Meta pressed while Ctrl is held", press("Meta", { ctrlKey: true, metaKey: true }), LINUX, ""],
  ])("%s", (_case, event, userAgent, expected) => {
    expect(hotkeyFromEvent(event, userAgent)).toBe(expected);
  });
});
