// Agents may put "MEDIA:" lines and delivery markers into their replies to tell
// the agent host to send a file; the user sees neither. Code and quotations are
// protected first so an example in a code block or a quote stays as written.

const PLACEHOLDER = "\u0000";

const MEDIA_EXTENSIONS =
  "mp3|m4a|ogg|opus|wav|flac|aac|mp4|webm|png|jpg|jpeg|gif|webp|pdf|txt|zip";

const DELIVERY_MARKER = /\[\[(?:audio_as_voice|as_document)\]\]/gi;

const MEDIA_DIRECTIVE = new RegExp(
  "\\bMEDIA:[ \\t]*(?:" +
    "`[^`\\n]*`" +
    '|"[^"\\n]*"' +
    "|'[^'\\n]*'" +
    "|(?:/|~/|[A-Za-z]:[/\\\\]|https?://)[^\\s\\u0000]*" +
    `|[^\\s\\u0000]+\\.(?:${MEDIA_EXTENSIONS})(?=\\s|$)` +
    ")",
  "gi",
);

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const QUOTED_LINE = /^[ \t]*>[^\n]*/gm;
const DOUBLE_QUOTED = /"(?:[^"\\\n]|\\[^\n])*"/g;
const INLINE_CODE = /(?<!`)(`+)[^`\n]+\1(?!`)/g;
const AFTER_MEDIA_PREFIX = /\bMEDIA:[ \t]*$/i;

class Protector {
  private readonly saved: string[] = [];

  protect(text: string): string {
    const index = this.saved.length;
    this.saved.push(this.restore(text));
    return `${PLACEHOLDER}${index}${PLACEHOLDER}`;
  }

  restore(text: string): string {
    if (!text.includes(PLACEHOLDER)) return text;
    return text.replace(/\u0000(\d+)\u0000/g, (whole, digits: string) => {
      const saved = this.saved[Number(digits)];
      return saved ?? whole;
    });
  }
}

function protectFences(text: string, protector: Protector): string {
  const lines = text.split(/(?<=\n)/);
  let out = "";
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i] ?? "";
    const open = FENCE_OPEN.exec(line);
    if (!open) {
      out += line;
      continue;
    }
    const run = open[1] ?? "";
    const close = new RegExp(`^ {0,3}${run}[ \\t]*$`);
    let end = lines.length - 1;
    for (let j = i + 1; j < lines.length; j++) {
      if (close.test((lines[j] ?? "").replace(/\r?\n$/, ""))) {
        end = j;
        break;
      }
    }
    out += protector.protect(lines.slice(i, end + 1).join(""));
    i = end;
  }
  return out;
}

function protectUnlessMediaPath(
  text: string,
  pattern: RegExp,
  protector: Protector,
): string {
  return text.replace(pattern, (match: string, ...rest: unknown[]) => {
    const offset = rest.find((value) => typeof value === "number") as number;
    if (AFTER_MEDIA_PREFIX.test(text.slice(0, offset))) return match;
    return protector.protect(match);
  });
}

// Every directive and marker holds one of these: a text without any has nothing to strip.
const ANY_DIRECTIVE = /MEDIA:|\[\[(?:audio_as_voice|as_document)\]\]/i;

export function stripAssistantMediaDirectives(text: string): string {
  // A history page runs every reply through here; most have no directive at all.
  if (!ANY_DIRECTIVE.test(text)) return text.trim();
  const protector = new Protector();
  // A NUL already in the text is saved like a match, so it can never be
  // mistaken for a placeholder when the protected texts are put back.
  let work = text.replace(/\u0000/g, (nul) => protector.protect(nul));
  work = protectFences(work, protector);
  work = work.replace(QUOTED_LINE, (match) => protector.protect(match));
  work = protectUnlessMediaPath(work, DOUBLE_QUOTED, protector);
  work = protectUnlessMediaPath(work, INLINE_CODE, protector);
  work = work.replace(DELIVERY_MARKER, "");
  work = work.replace(MEDIA_DIRECTIVE, "");
  return protector.restore(work).trim();
}
