// Turns a key press in a hotkey recorder into the stored text, such as
// "Ctrl+Shift+K" or "Option+Space".

export type HotkeyPress = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">;

const MODIFIER_KEYS = new Set(["Meta", "Control", "Alt", "Shift"]);

function keyName(key: string): string {
  if (key === " ") return "Space";
  return key.length === 1 ? key.toUpperCase() : key;
}

/** Empty for a modifier pressed on its own: recording goes on until a real key. */
export function hotkeyFromEvent(press: HotkeyPress, userAgent: string = globalThis.navigator?.userAgent ?? ""): string {
  if (MODIFIER_KEYS.has(press.key)) return "";
  const parts: string[] = [];
  if (press.metaKey) parts.push("Cmd");
  if (press.ctrlKey) parts.push("Ctrl");
  if (press.altKey) parts.push(userAgent.toLowerCase().includes("mac") ? "Option" : "Alt");
  if (press.shiftKey) parts.push("Shift");
  parts.push(keyName(press.key));
  return parts.join("+");
}
