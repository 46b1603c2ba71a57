// The label of a key combination with the program's modifier key. The keys
// themselves take Ctrl and Meta alike; the label names the one printed on the
// person's keyboard: "Ctrl+" on Linux, the command sign elsewhere.

export type ModifierLabel = "command" | "ctrl";

export function modifierLabelFor(platform: string): ModifierLabel {
  return /^linux/i.test(platform.trim()) ? "ctrl" : "command";
}

function currentModifierLabel(): ModifierLabel {
  return modifierLabelFor(typeof navigator === "undefined" ? "" : (navigator.platform ?? ""));
}

/** "⌘K" or "Ctrl+K" for the key "K" held with the modifier. */
export function keyHint(key: string, label: ModifierLabel = currentModifierLabel()): string {
  return comboHint(key, {}, label);
}

export interface ComboKeys {
  shift?: boolean;
  /** The key's sign beside the command sign, when it has one ("↵" for Enter). */
  sign?: string;
}

/** "⌘⇧2" or "Ctrl+Shift+2"; "⌘↵" or "Ctrl+Enter". */
export function comboHint(key: string, { shift = false, sign }: ComboKeys, label: ModifierLabel = currentModifierLabel()): string {
  if (label === "ctrl") return `Ctrl+${shift ? "Shift+" : ""}${key}`;
  return `⌘${shift ? "⇧" : ""}${sign ?? key}`;
}

/** A key hint as `aria-keyshortcuts` spells it: "Ctrl+K" and "⌘K" are "Control+K" and "Meta+K". */
export function ariaKeyShortcuts(hint: string): string {
  const parts = hint.startsWith("⌘")
    ? ["Meta", ...(hint.startsWith("⌘⇧") ? ["Shift", hint.slice(2)] : [hint.slice(1)])]
    : hint.split("+").map((part) => (part === "Ctrl" ? "Control" : part));
  return parts.join("+");
}
