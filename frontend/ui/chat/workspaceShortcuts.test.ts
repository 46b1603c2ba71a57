// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { isEditableTarget, mapShortcut, type ShortcutContext, type ShortcutKeyEvent } from "./workspaceShortcuts";

function press(key: string, code: string, mods: Partial<ShortcutKeyEvent> = {}): ShortcutKeyEvent {
  return { key, code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods };
}

const idle: ShortcutContext = { isInputFocused: false, hasPendingApproval: false, hasPendingClarify: false, clarifyChoiceCount: 0 };
const approval: ShortcutContext = { ...idle, hasPendingApproval: true };
const clarify2: ShortcutContext = { ...idle, hasPendingClarify: true, clarifyChoiceCount: 2 };
const ctrl = { ctrlKey: true };
const meta = { metaKey: true };

describe("mapShortcut", () => {
  it.each<[string, ShortcutKeyEvent, ShortcutContext, unknown]>([
    ["Escape with no modifiers", press("Escape", "Escape"), idle, { type: "escape" }],
    ["Escape with every modifier", press("Escape", "Escape", { ctrlKey: true, altKey: true, shiftKey: true }), idle, { type: "escape" }],
    ["Ctrl+1", press("1", "Digit1", ctrl), idle, { type: "select_agent_index", index: 0 }],
    ["Meta+9 by code only", press("(", "Digit9", meta), idle, { type: "select_agent_index", index: 8 }],
    ["Ctrl+5 by key only (another layout)", press("5", "Unidentified", ctrl), idle, { type: "select_agent_index", index: 4 }],
    ["Ctrl+0 is no agent", press("0", "Digit0", ctrl), idle, null],
    ["Ctrl+Shift+1", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), idle, null],
    ["Ctrl+Alt+1", press("1", "Digit1", { ctrlKey: true, altKey: true }), idle, null],
    ["Ctrl+N", press("n", "KeyN", ctrl), idle, { type: "new_session" }],
    ["Ctrl+N on a Russian layout", press("т", "KeyN", ctrl), idle, { type: "new_session" }],
    ["Meta+B", press("b", "KeyB", meta), idle, { type: "toggle_sidebar" }],
    ["Ctrl+I", press("I", "KeyI", ctrl), idle, { type: "toggle_inspector" }],
    ["Ctrl+K while typing", press("k", "KeyK", ctrl), { ...idle, isInputFocused: true }, { type: "toggle_command_palette" }],
    ["Ctrl+F", press("f", "KeyF", ctrl), idle, { type: "open_chat_search" }],
    ["Ctrl+Q", press("q", "KeyQ", ctrl), idle, null],
    ["Alt+Y without an approval", press("y", "KeyY", { altKey: true }), idle, null],
    ["Alt+н without an approval", press("н", "KeyY", { altKey: true }), idle, null],
    ["Alt+Y", press("y", "KeyY", { altKey: true }), approval, { type: "approve_pending", decision: "once" }],
    ["Alt+н with an unknown code", press("н", "", { altKey: true }), approval, { type: "approve_pending", decision: "once" }],
    ["Alt+N", press("n", "KeyN", { altKey: true }), approval, { type: "deny_pending" }],
    ["Alt+т", press("т", "", { altKey: true }), approval, { type: "deny_pending" }],
    ["Ctrl+Alt+Y", press("y", "KeyY", { altKey: true, ctrlKey: true }), approval, null],
    ["Alt+Shift+Y", press("Y", "KeyY", { altKey: true, shiftKey: true }), approval, null],
    ["2 outside an input, two choices", press("2", "Digit2"), clarify2, { type: "select_clarify_choice", index: 1 }],
    ["3 with two choices", press("3", "Digit3"), clarify2, null],
    ["5 is never a choice", press("5", "Digit5"), { ...clarify2, clarifyChoiceCount: 6 }, null],
    ["2 in the composer", press("2", "Digit2"), { ...clarify2, isInputFocused: true }, null],
    ["2 with no clarify pending", press("2", "Digit2"), { ...idle, clarifyChoiceCount: 2 }, null],
    ["Shift+2", press("@", "Digit2", { shiftKey: true }), clarify2, null],
    ["a plain letter", press("a", "KeyA"), clarify2, null],
  ])("%s", (_name, event, context, expected) => {
    expect(mapShortcut(event, context)).toEqual(expected);
  });
});

describe("isEditableTarget", () => {
  it.each<[string, () => EventTarget | null, boolean]>([
    ["input", () => document.createElement("input"), true],
    ["textarea", () => document.createElement("textarea"), true],
    ["select", () => document.createElement("select"), true],
    ["content-editable div", () => {
      const div = document.createElement("div");
      div.setAttribute("contenteditable", "true");
      return div;
    }, true],
    ["button", () => document.createElement("button"), false],
    ["the window", () => window, false],
    ["nothing", () => null, false],
  ])("%s", (_name, target, expected) => {
    expect(isEditableTarget(target())).toBe(expected);
  });
});
