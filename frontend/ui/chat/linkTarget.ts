// What a link in agent text may hand to the system opener. The page never
// opens links itself: a click goes to the desktop shell, which passes the
// address on as it stands, so this is the last place that sees it.

const WEB_SCHEMES = new Set(["http", "https"]);
// Mail fields a mail program only fills in; others (attach, to, from, …) can
// make it pick up a local file or add hidden recipients.
const MAIL_FIELDS = new Set(["subject", "body", "cc", "bcc"]);
// Characters that would make the tooltip read otherwise than the address:
// C0 and C1 controls, bidirectional marks, embeddings, overrides and isolates.
const HIDDEN_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

function fieldName(pair: string): string | null {
  const name = pair.split("=", 1)[0] ?? "";
  try {
    return decodeURIComponent(name).trim().toLowerCase();
  } catch {
    return null;
  }
}

function mailTarget(address: string): string {
  const question = address.indexOf("?");
  if (question < 0) return address;
  const fields = address
    .slice(question + 1)
    .split("&")
    .filter((pair) => MAIL_FIELDS.has(fieldName(pair) ?? ""));
  const recipients = address.slice(0, question);
  return fields.length > 0 ? `${recipients}?${fields.join("&")}` : recipients;
}

/**
 * The address a link in agent text opens, shown as its tooltip too; null when
 * it may not be opened (then it is shown as text). Only web and mail
 * addresses pass, a mail address keeps only its subject, body, cc and bcc, and
 * hidden characters are percent-encoded so the tooltip shows what is opened.
 */
export function openableLinkTarget(href: string): string | null {
  const visible = href.replace(HIDDEN_CHARACTERS, (character) => encodeURIComponent(character));
  const colon = visible.indexOf(":");
  if (colon <= 0) return null;
  const scheme = visible.slice(0, colon).toLowerCase();
  if (WEB_SCHEMES.has(scheme)) return visible.startsWith("//", colon + 1) && visible.length > colon + 3 ? visible : null;
  if (scheme === "mailto") return mailTarget(visible);
  return null;
}
