// Characters that steer the direction text reads in: the marks (U+200E,
// U+200F, U+061C), embeddings and overrides (U+202A–U+202E) and isolates
// (U+2066–U+2069). In a name or an address from an agent they make it read
// otherwise than it is ("отчёт" U+202E "txt.exe" shows as "отчётexe.txt").
// The core takes the same set out of every name a save dialog proposes.

/** The set as the inside of a regular expression's character class. */
export const DIRECTION_CONTROL_CLASS = "\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069";

/** Every member of the set, for `replace`. */
export const DIRECTION_CONTROLS = new RegExp(`[${DIRECTION_CONTROL_CLASS}]`, "g");

export function withoutDirectionControls(text: string): string {
  return text.replace(DIRECTION_CONTROLS, "");
}
