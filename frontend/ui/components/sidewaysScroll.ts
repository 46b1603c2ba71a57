// A block of code or a table wider than its column scrolls sideways; a person without a
// pointer reaches it with Tab and scrolls it with the arrow keys, and a screen
// reader names it.

/** What a sideways-scrolling block needs to be reached and named: its `label`, unless `wraps`. */
export function sidewaysScroll(label: string, wraps = false): { tabIndex?: number; role?: "region"; "aria-label"?: string } {
  return wraps ? {} : { tabIndex: 0, role: "region" as const, "aria-label": label };
}

/** The name of a table that scrolls sideways. */
export const TABLE_NAME = "Таблица";

/** The name of a code block: "Код", with its language when known. */
export function codeBlockName(language?: string): string {
  const known = language?.trim() ?? "";
  return known === "" ? "Код" : `Код ${known}`;
}
