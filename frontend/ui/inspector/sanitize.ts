// Agent-made HTML and SVG are shown in a frame whose sandbox allows nothing.
// These passes strip what could run or reach the network, and the policy meta
// is put first in the document so even a missed attribute cannot load
// anything. Every pass scans the text once: hostile input (thousands of
// unclosed tags) must not make a pass quadratic.

export const PREVIEW_CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:;";

export interface SanitizedPreview {
  srcDoc: string;
  strippedScripts: number;
  strippedHandlers: number;
  strippedExternalLinks: number;
}

const CSP_META = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_CSP}" />`;
const HEAD_PART = `<meta charset="utf-8" />${CSP_META}`;
const STYLE_BLOCK =
  "<style>html,body{margin:0;padding:14px;background:#0d0f16;color:#f2f0ec;" +
  "font-family:-apple-system,BlinkMacSystemFont,'Inter','Segoe UI',sans-serif;box-sizing:border-box;}" +
  "svg{max-width:100%;height:auto;display:block;margin:0 auto;}" +
  "img{max-width:100%;height:auto;}</style>";

const EMBEDDING_TAGS = "iframe|object|embed|applet|base";

interface Counted {
  text: string;
  count: number;
}

// Removes whole elements: an opening tag and the shortest run up to the
// closing tag of the same name. Searches only move forward, and a name with
// no closing tag left is never searched for again, so the pass is linear.
function removeElements(text: string, names: string): Counted {
  const open = new RegExp(`<(${names})\\b`, "gi");
  const unclosed = new Set<string>();
  let out = "";
  let cursor = 0;
  let count = 0;
  for (open.lastIndex = 0; ; ) {
    const start = open.exec(text);
    if (!start) break;
    const name = start[1]!.toLowerCase();
    if (unclosed.has(name)) continue;
    const tagEnd = text.indexOf(">", start.index);
    if (tagEnd < 0) break;
    const close = new RegExp(`</${name}\\s*>`, "gi");
    close.lastIndex = tagEnd + 1;
    const end = close.exec(text);
    if (!end) {
      unclosed.add(name);
      continue;
    }
    out += text.slice(cursor, start.index);
    cursor = end.index + end[0].length;
    open.lastIndex = cursor;
    count++;
  }
  return { text: out + text.slice(cursor), count };
}

// Runs a replacement only over the text up to the last character that a match
// can end with; the engine then never rescans an unterminated tail.
function replaceBefore(
  text: string,
  terminators: string,
  pattern: RegExp,
  replacement: (match: string, name: string) => string,
): Counted {
  const last = Math.max(...[...terminators].map((t) => text.lastIndexOf(t)));
  if (last < 0) return { text, count: 0 };
  let count = 0;
  const head = text.slice(0, last + 1).replace(pattern, (match: string, name: unknown) => {
    count++;
    return replacement(match, typeof name === "string" ? name : "");
  });
  return { text: head + text.slice(last + 1), count };
}

const SCRIPT_TAG = /<script\b[^>]*>/gi;
const EMBEDDING_TAG = new RegExp(`<(?:${EMBEDDING_TAGS})\\b[^>]*>`, "gi");
const META_REFRESH = /<meta\b[^>]*http-equiv\s*=\s*["']?refresh\b[^>]*>/gi;
const LINK_TAG = /<link\b[^>]*>/gi;
// The look-behind anchors a match at the start of a whitespace run, so a long
// run of blanks is scanned once.
const EVENT_ATTRIBUTE = /(?<!\s)\s+on[a-z]+\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+)/gi;
const SCRIPT_URL =
  /\b(xlink:href|href|src|action|formaction)\s*=\s*(?:"\s*(?:javascript\s*:|vbscript\s*:|data\s*:\s*text\/html)[^"]*"|'\s*(?:javascript\s*:|vbscript\s*:|data\s*:\s*text\/html)[^']*')/gi;
const REMOTE_SOURCE = /\b(xlink:href|src|poster)\s*=\s*(?:"\s*(?:\/\/|https?:\/\/)[^"]*"|'\s*(?:\/\/|https?:\/\/)[^']*')/gi;
const REMOTE_CSS_URL = /url\(\s*(?:"\s*(?:\/\/|https?:\/\/)[^"]*"|'\s*(?:\/\/|https?:\/\/)[^']*'|(?:\/\/|https?:\/\/)[^)]*)\s*\)/gi;
const CSS_IMPORT = /@import[^;]*;/gi;

function quoteOf(match: string): string {
  const equals = match.indexOf("=");
  const quote = match.slice(equals + 1).trimStart()[0];
  return quote === "'" ? "'" : '"';
}

// The first real tag of a name: not inside a comment, and not a longer name
// that merely starts the same way (<header> is not <head>).
function firstTag(text: string, name: string): { index: number; end: number } | null {
  const pattern = new RegExp(`<!--[\\s\\S]*?(?:-->|$(?![\\s\\S]))|<${name}(?=[\\s/>])[^>]*>`, "gi");
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    if (!match[0].startsWith("<!--")) return { index: match.index, end: match.index + match[0].length };
  }
  return null;
}

function withLeadingPolicy(doc: string): string {
  const doctype = /^\s*<!doctype[^>]*>/i.exec(doc);
  const at = doctype ? doctype[0].length : 0;
  return doc.slice(0, at) + CSP_META + doc.slice(at);
}

function wrapDocument(content: string): string {
  return `<!doctype html><html><head>${HEAD_PART}${STYLE_BLOCK}</head><body>${content}</body></html>`;
}

export function sanitizePreviewHtml(content: string, kind: "html" | "svg"): SanitizedPreview {
  let scripts = 0;
  let handlers = 0;
  let external = 0;
  let text = content;
  const apply = (step: Counted, add: (n: number) => void) => {
    text = step.text;
    add(step.count);
  };
  const toScripts = (n: number) => (scripts += n);
  const toHandlers = (n: number) => (handlers += n);
  const toExternal = (n: number) => (external += n);

  apply(removeElements(text, "script"), toScripts);
  apply(replaceBefore(text, ">", SCRIPT_TAG, () => ""), toScripts);
  apply(removeElements(text, EMBEDDING_TAGS), toExternal);
  apply(replaceBefore(text, ">", EMBEDDING_TAG, () => ""), toExternal);
  apply(replaceBefore(text, ">", META_REFRESH, () => ""), toExternal);
  apply(replaceBefore(text, ">", LINK_TAG, () => ""), toExternal);
  text = text.replace(EVENT_ATTRIBUTE, () => {
    handlers++;
    return "";
  });
  apply(
    replaceBefore(text, "\"'", SCRIPT_URL, (match, name) => {
      const q = quoteOf(match);
      return `${name}=${q}#blocked${q}`;
    }),
    toHandlers,
  );
  apply(
    replaceBefore(text, "\"'", REMOTE_SOURCE, (match, name) => {
      const q = quoteOf(match);
      return `${name}=${q}${q}`;
    }),
    toExternal,
  );
  apply(replaceBefore(text, ")", REMOTE_CSS_URL, () => "none"), toExternal);
  apply(replaceBefore(text, ";", CSS_IMPORT, () => ""), toExternal);

  let srcDoc: string;
  if (kind === "svg") {
    srcDoc = wrapDocument(text);
  } else {
    const head = firstTag(text, "head");
    const html = head ? null : firstTag(text, "html");
    if (head) {
      srcDoc = withLeadingPolicy(text.slice(0, head.end) + HEAD_PART + text.slice(head.end));
    } else if (html) {
      srcDoc = withLeadingPolicy(`${text.slice(0, html.end)}<head>${HEAD_PART}</head>${text.slice(html.end)}`);
    } else {
      srcDoc = wrapDocument(text);
    }
  }
  return { srcDoc, strippedScripts: scripts, strippedHandlers: handlers, strippedExternalLinks: external };
}
