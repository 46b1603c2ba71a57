// The quick launcher's key as the program grabbed it: the core answers every
// change with the key in force and, when it kept that one, why.

export type HotkeyRefusalReason = "taken" | "invalid" | "unavailable";

export interface LauncherHotkeyReply {
  /** The grabbed key written the Linux way ("Alt+Space"), null when none is. */
  key: string | null;
  refused: { key: string; reason: HotkeyRefusalReason; message: string } | null;
}

/** What the settings row shows and does in the desktop program. */
export interface LauncherHotkeyView {
  registered: string | null;
  note: string | null;
  /** Grabs the key first and stores it only when the grab worked. */
  record(key: string): void;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function parseLauncherHotkeyReply(value: unknown): LauncherHotkeyReply {
  if (!isRecord(value)) throw new Error("the launcher key's answer is not a record");
  const key = typeof value.key === "string" ? value.key : null;
  const refused = value.refused;
  if (!isRecord(refused)) return { key, refused: null };
  const reason = refused.reason === "taken" || refused.reason === "invalid" ? refused.reason : "unavailable";
  return {
    key,
    refused: {
      key: typeof refused.key === "string" ? refused.key : "",
      reason,
      message: typeof refused.message === "string" ? refused.message : "",
    },
  };
}

/** The row's note for a kept key, null when the asked key is in force. */
export function launcherHotkeyNote(reply: LauncherHotkeyReply): string | null {
  const { refused, key } = reply;
  if (refused === null) return null;
  const kept = key === null ? " Быстрый запрос сейчас без клавиши." : ` Работает прежнее: ${key}.`;
  if (refused.reason === "taken") return `Сочетание ${refused.key} занято другой программой.${kept}`;
  if (refused.reason === "invalid") return `Сочетание «${refused.key}» нельзя назначить.${kept}`;
  return `Не удалось назначить ${refused.key}.${kept}`;
}
