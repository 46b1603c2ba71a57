// Turns one key press into the text the push-to-talk setting stores, such as
// "CommandOrControl+Shift+P" or "RightAlt".

export type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

const isAltKey = (press: KeyPress): boolean =>
  press.code === "AltLeft" || press.code === "AltRight" || press.key === "Alt" || press.key === "AltGraph";

const isCommandKey = (press: KeyPress): boolean =>
  press.key === "Control" || press.key === "Meta" || /^(Control|Meta|OS)(Left|Right)$/.test(press.code);

/**
 * A modifier on its own: capture waits for the main key, and stores the
 * modifier alone (such as "RightAlt") only when it is released first.
 */
export function isModifierPress(press: KeyPress): boolean {
  return isAltKey(press) || isCommandKey(press) || press.key === "Shift" || press.key === "OS";
}

function keyPart(press: KeyPress): string {
  if (press.code === "AltRight") return "RightAlt";
  if (press.key === " " || press.code === "Space") return "Space";
  if (press.key.length === 1) return press.key.toUpperCase();
  return press.code || press.key;
}

/** The stored key for a press, or null for Escape, which cancels the capture. */
export function hotkeyFromKeyPress(press: KeyPress): string | null {
  if (press.key === "Escape") return null;
  const parts: string[] = [];
  if ((press.metaKey || press.ctrlKey) && !isCommandKey(press)) parts.push("CommandOrControl");
  if (press.altKey && !isAltKey(press)) parts.push("Alt");
  if (press.shiftKey && press.key !== "Shift") parts.push("Shift");
  parts.push(keyPart(press));
  return parts.join("+");
}
