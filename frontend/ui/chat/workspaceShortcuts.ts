// The window-wide keyboard shortcuts of the chat workspace: which key does
// what, and the one window listener that runs the answer.
import { useEffect, useRef } from "preact/hooks";

export type ShortcutAction =
  | { type: "escape" }
  | { type: "select_agent_index"; index: number }
  | { type: "new_session" }
  | { type: "toggle_sidebar" }
  | { type: "toggle_inspector" }
  | { type: "toggle_command_palette" }
  | { type: "open_chat_search" }
  | { type: "approve_pending"; decision: "once" }
  | { type: "deny_pending" }
  | { type: "select_clarify_choice"; index: number };

export interface ShortcutKeyEvent {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface ShortcutContext {
  isInputFocused: boolean;
  hasPendingApproval: boolean;
  hasPendingClarify: boolean;
  clarifyChoiceCount: number;
}

type PlainAction = Exclude<ShortcutAction, { index: number } | { decision: string }>;

// Ctrl and Meta are one "mod" key here, so every platform gets the same keys.
const MOD_LETTERS: readonly [string, PlainAction][] = [
  ["n", { type: "new_session" }],
  ["b", { type: "toggle_sidebar" }],
  ["i", { type: "toggle_inspector" }],
  ["k", { type: "toggle_command_palette" }],
  ["f", { type: "open_chat_search" }],
];

/** The digit 1..max the key stands for, by its physical key or its character; null otherwise. */
function digitOf(key: string, code: string, max: number): number | null {
  const fromCode = /^Digit([1-9])$/.exec(code);
  const digit = fromCode ? Number(fromCode[1]) : /^[1-9]$/.test(key) ? Number(key) : null;
  return digit !== null && digit <= max ? digit : null;
}

function isLetter(event: ShortcutKeyEvent, key: string, letter: string, ...alternatives: string[]): boolean {
  return event.code === `Key${letter.toUpperCase()}` || key === letter || alternatives.includes(key);
}

export function mapShortcut(event: ShortcutKeyEvent, context: ShortcutContext): ShortcutAction | null {
  const key = (event.key ?? "").toLowerCase();
  const mod = event.metaKey || event.ctrlKey;
  if (key === "escape" || event.code === "Escape") return { type: "escape" };

  if (mod && !event.altKey && !event.shiftKey) {
    const digit = digitOf(key, event.code, 9);
    if (digit !== null) return { type: "select_agent_index", index: digit - 1 };
    for (const [letter, action] of MOD_LETTERS) {
      if (isLetter(event, key, letter)) return action;
    }
    return null;
  }

  if (event.altKey && !mod && !event.shiftKey) {
    if (!context.hasPendingApproval) return null;
    // "н" and "т" sit on the Y and N keys of the Russian layout.
    if (isLetter(event, key, "y", "н")) return { type: "approve_pending", decision: "once" };
    if (isLetter(event, key, "n", "т")) return { type: "deny_pending" };
    return null;
  }

  const unmodified = !mod && !event.altKey && !event.shiftKey;
  if (unmodified && !context.isInputFocused && context.hasPendingClarify) {
    const digit = digitOf(key, event.code, 4);
    if (digit !== null && digit - 1 < context.clarifyChoiceCount) return { type: "select_clarify_choice", index: digit - 1 };
  }
  return null;
}

export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  const tag = target.tagName.toUpperCase();
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  return target instanceof HTMLElement && (target.isContentEditable || target.getAttribute("contenteditable") === "true");
}

export interface WorkspaceShortcutHandlers {
  /** The shell's pending approval, pending clarify and its choice count. */
  context: () => Omit<ShortcutContext, "isInputFocused">;
  onAction: (action: ShortcutAction) => void;
  /** True while a dialog or drawer above the workspace has the keys. */
  blocked?: () => boolean;
}

/**
 * One window "keydown" listener for the component's lifetime. The handlers
 * are read afresh on every key, so the latest render's state is used without
 * reinstalling the listener.
 */
export function installWorkspaceShortcuts(handlers: WorkspaceShortcutHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent): void => {
      // A key that belongs to an input-method composition is the composer's.
      if (event.isComposing || event.keyCode === 229) return;
      const current = latest.current;
      if (current.blocked?.()) return;
      const action = mapShortcut(event, { ...current.context(), isInputFocused: isEditableTarget(event.target) });
      if (action === null) return;
      event.preventDefault();
      current.onAction(action);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
