// Pictures inside an HTML or SVG preview. The preview's policy lets the frame
// load "data:" pictures, and a few kilobytes of one can decode to gigabytes:
// so every picture the document names is read with the chat's check before
// the frame sees it, takes its pixels from the window's ledger while the
// preview is shown, and is taken out when it is too large, unreadable or past
// what the window holds. Pictures named by style sheets (backgrounds, borders,
// cursors) are never measured, so they are taken out too. The preview says
// how many it left out.

import { dataUrlBytes } from "../attachmentSources";
import type { PixelClaim, PixelLedger } from "../chat/pictureLedger";
import { headerPixels, PICTURE_PIXEL_BUDGET } from "../chat/pictureSize";

export interface PreviewPictures {
  /** The document with only measured pictures left in it. */
  srcDoc: string;
  /** Pictures taken out. */
  hidden: number;
  /** Gives the kept pictures' pixels back to the window. */
  release(): void;
}

// Attributes whose text is shown or kept, never loaded.
const TEXT_ATTRIBUTES = new Set(["alt", "title", "placeholder", "value", "content", "label", "aria-label", "aria-description"]);
const CANDIDATE_LISTS = new Set(["srcset", "imagesrcset"]);
// Fonts the policy lets in are no pictures.
const FONT_DATA = /^data:\s*(?:font\/|application\/(?:x-)?font)/i;
const CSS_DATA_URL = /url\(\s*(["']?)\s*(data:[^"')]*)\1\s*\)/gi;

// What a style sheet means once its escapes are read ("\64 ata:" is "data:").
function cssMeaning(text: string): string {
  return text
    .replace(/\\(?:([0-9a-f]{1,6})\s?|([^\n]))/gi, (_all, hex: string | undefined, ch: string | undefined) => {
      if (hex === undefined) return ch!;
      const code = parseInt(hex, 16);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
    })
    .toLowerCase();
}

// How many "data:" addresses other than fonts a text names once its escapes
// are read: what taking the whole text out leaves unshown.
function dataOtherThanFonts(text: string): number {
  const meaning = cssMeaning(text);
  let named = 0;
  for (let at = meaning.indexOf("data:"); at !== -1; at = meaning.indexOf("data:", at + 5)) {
    if (!FONT_DATA.test(meaning.slice(at))) named++;
  }
  return named;
}

function namesDataOtherThanFonts(text: string): boolean {
  return dataOtherThanFonts(text) > 0;
}

class Walk {
  hidden = 0;
  readonly claims: PixelClaim[] = [];
  constructor(private readonly ledger: PixelLedger) {}

  /** Whether the address is a picture that passed the check and has room in the window. */
  admits(address: string): boolean {
    let bytes: Uint8Array;
    try {
      bytes = dataUrlBytes(address.trim());
    } catch {
      return false;
    }
    const pixels = headerPixels(bytes);
    if (pixels === null || pixels > PICTURE_PIXEL_BUDGET) return false;
    const claim = this.ledger.tryClaim(pixels);
    if (claim === null) return false;
    this.claims.push(claim);
    return true;
  }

  /** A style sheet with its data pictures taken out; null when one could not be told apart from the rest. */
  styleSheet(text: string): string | null {
    if (!namesDataOtherThanFonts(text)) return text;
    const rest = text.replace(CSS_DATA_URL, (all: string, _quote: string, address: string) => {
      if (FONT_DATA.test(address)) return all;
      this.hidden++;
      return "none";
    });
    const left = dataOtherThanFonts(rest);
    if (left === 0) return rest;
    this.hidden += left;
    return null;
  }

  element(element: Element): void {
    for (const { name, value } of [...element.attributes]) {
      const lower = name.toLowerCase();
      if (lower === "style") {
        const kept = this.styleSheet(value);
        if (kept === null) element.removeAttribute(name);
        else if (kept !== value) element.setAttribute(name, kept);
      } else if (!TEXT_ATTRIBUTES.has(lower) && namesDataOtherThanFonts(value)) {
        // One address that passes stays; a list of candidates, or anything
        // else naming data, is not measured and goes.
        if (!CANDIDATE_LISTS.has(lower) && /^\s*data:/i.test(value) && this.admits(value)) continue;
        element.removeAttribute(name);
        this.hidden += dataOtherThanFonts(value);
      }
    }
    if (element.localName === "style") {
      const kept = this.styleSheet(element.textContent ?? "");
      if (kept !== element.textContent) element.textContent = kept ?? "";
    }
  }

  tree(root: ParentNode): void {
    for (const element of root.querySelectorAll("*")) {
      this.element(element);
      // A template's content is drawn when it declares a shadow root.
      if (element.localName === "template") this.tree((element as HTMLTemplateElement).content);
    }
  }
}

/** The preview document with every picture measured, as the frame may show it. */
export function previewPictures(srcDoc: string, ledger: PixelLedger): PreviewPictures {
  const document = new DOMParser().parseFromString(srcDoc, "text/html");
  const walk = new Walk(ledger);
  walk.tree(document);
  const doctype = document.doctype === null ? "" : "<!doctype html>";
  return {
    srcDoc: doctype + document.documentElement.outerHTML,
    hidden: walk.hidden,
    release: () => {
      for (const claim of walk.claims.splice(0)) claim.release();
    },
  };
}
