// A block of code or a table wider than its column scrolls sideways; a person without a
// pointer reaches it with Tab and scrolls it with the arrow keys, and a screen
// reader names it. It is a named group, not a landmark: a conversation may hold
// the same code twice, and a page's landmarks are few and each its own. Its
// element is a <pre> or a <section>, which may hold the keyboard without
// claiming to be a control.

/** What a sideways-scrolling block needs to be reached and named: its `label`, unless `wraps`. */
export function sidewaysScroll(label: string, wraps = false): { tabIndex?: number; role?: "group"; "aria-label"?: string } {
  return wraps ? {} : { tabIndex: 0, role: "group" as const, "aria-label": label };
}

// Each block is named by what it starts with, so that two of them in one
// conversation are told apart by ear and in a screen reader's list of regions.
const NAME_SAMPLE_CHARS = 48;

function sample(text: string): string {
  const words = text.replace(/\s+/g, " ").trim();
  return words.length > NAME_SAMPLE_CHARS ? `${words.slice(0, NAME_SAMPLE_CHARS - 1)}…` : words;
}

const named = (kind: string, what: string): string => (what === "" ? kind : `${kind}: ${what}`);

/** What a table in the inspector is called, apart from the same table in the chat. */
export const INSPECTOR_TABLE = "Таблица в инспекторе";

/** The name of a table that scrolls sideways: "Таблица" and its column headings, as they are heard. */
export function tableName(headers: readonly string[], kind = "Таблица"): string {
  return named(kind, sample(headers.filter((header) => header.trim() !== "").join(", ")));
}

/** The name of a code block: "Код", its language when known, and its first line. */
export function codeBlockName(language: string | undefined, code: string): string {
  const known = language?.trim() ?? "";
  const firstLine = code.split("\n").find((line) => line.trim() !== "") ?? "";
  return named(known === "" ? "Код" : `Код ${known}`, sample(firstLine));
}
