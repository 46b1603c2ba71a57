// What a link in agent text may hand to the system opener. The page never
// opens links itself: a click goes to the desktop shell, which passes the
// address on as it stands, so this is the last place that sees it.

import { DIRECTION_CONTROL_CLASS } from "../directionControls";

const WEB_SCHEMES = new Set(["http", "https"]);
// Mail fields a mail program only fills in; others (attach, to, from, …) can
// make it pick up a local file or add hidden recipients.
const MAIL_FIELDS = new Set(["subject", "body", "cc", "bcc"]);
// Some mail programs read ";" between fields as "&" does, so a field after it
// would pass unseen; a mail address holding one, even encoded, is not opened.
const FIELD_SEPARATOR_LOOKALIKE = /;|%3b/i;
// Characters that would make the tooltip read otherwise than the address:
// C0 and C1 controls, bidirectional marks, embeddings, overrides and isolates.
const HIDDEN_CHARACTERS = new RegExp(`[\\u0000-\\u001f\\u007f-\\u009f${DIRECTION_CONTROL_CLASS}]`, "g");

function fieldName(pair: string): string | null {
  const name = pair.split("=", 1)[0] ?? "";
  try {
    return decodeURIComponent(name).trim().toLowerCase();
  } catch {
    return null;
  }
}

function mailTarget(address: string): string | null {
  if (FIELD_SEPARATOR_LOOKALIKE.test(address)) return null;
  const question = address.indexOf("?");
  if (question < 0) return address;
  // A mail program may read a further "?" as it reads "&": each part is a field.
  const fields = address
    .slice(question + 1)
    .split(/[&?]/)
    .filter((pair) => MAIL_FIELDS.has(fieldName(pair) ?? ""));
  const recipients = address.slice(0, question);
  return fields.length > 0 ? `${recipients}?${fields.join("&")}` : recipients;
}

/**
 * The address a link in agent text opens, shown as its tooltip too; null when
 * it may not be opened (then it is shown as text). Only web and mail
 * addresses pass, with the scheme in lower case whatever case it was written
 * in; a mail address keeps only its subject, body, cc and bcc, and one with a
 * ";" is refused; hidden characters are percent-encoded so the tooltip shows
 * what is opened.
 */
export function openableLinkTarget(href: string): string | null {
  const visible = href.replace(HIDDEN_CHARACTERS, (character) => encodeURIComponent(character));
  const colon = visible.indexOf(":");
  if (colon <= 0) return null;
  const scheme = visible.slice(0, colon).toLowerCase();
  const address = scheme + visible.slice(colon);
  if (WEB_SCHEMES.has(scheme)) return address.startsWith("//", colon + 1) && address.length > colon + 3 ? address : null;
  if (scheme === "mailto") return mailTarget(address);
  return null;
}
