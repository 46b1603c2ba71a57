// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { PixelLedger } from "../chat/pictureLedger";
import { previewPictures } from "./previewPictures";
import { sanitizePreviewHtml } from "./sanitize";

// Headers of a 64 × 48 and a 15,000 × 15,000 PNG: all a picture's size is read from.
const SMALL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAIAAAAuKetI";
const HUGE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAOpgAADqYCAIAAAA1LPVw";
const FONT = "data:font/woff2;base64,d09GMgABAAAAAA";

const shown = (html: string, ledger = new PixelLedger(1_000_000)) => {
  const result = previewPictures(sanitizePreviewHtml(html, "html").srcDoc, ledger);
  const document = new DOMParser().parseFromString(result.srcDoc, "text/html");
  return { result, document, ledger };
};

describe("pictures in a preview are measured before the frame sees them", () => {
  const cases: [string, string, number, (document: Document) => unknown, unknown][] = [
    ["a small picture stays", `<img src="${SMALL}">`, 0, (d) => d.querySelector("img")?.getAttribute("src"), SMALL],
    ["a picture larger than the limit goes", `<img alt="план" src="${HUGE}">`, 1, (d) => d.querySelector("img")?.hasAttribute("src"), false],
    ["bytes that are no picture go", `<img src="data:image/png;base64,aGVsbG8=">`, 1, (d) => d.querySelector("img")?.hasAttribute("src"), false],
    ["an address written with character references is read as the frame reads it", `<img src="&#100;ata:image/png;base64,${HUGE.slice(22)}">`, 1, (d) => d.querySelector("img")?.hasAttribute("src"), false],
    ["a list of candidates is never measured, and each of its pictures counts", `<img srcset="${SMALL} 1x, ${HUGE} 2x">`, 2, (d) => d.querySelector("img")?.hasAttribute("srcset"), false],
    ["an SVG picture larger than the limit goes", `<svg><image href="${HUGE}" width="10" height="10"/></svg>`, 1, (d) => d.querySelector("image")?.hasAttribute("href"), false],
    ["a poster larger than the limit goes", `<video poster="${HUGE}"></video>`, 1, (d) => d.querySelector("video")?.hasAttribute("poster"), false],
    ["a background in a style attribute goes", `<div style="color: red; background: url('${SMALL}')">x</div>`, 1, (d) => d.querySelector("div")?.getAttribute("style"), "color: red; background: none"],
    ["a style sheet hiding its address behind escapes goes whole", `<style>div { background: url(\\64 ata:image/png;base64,${HUGE.slice(22)}) }</style>`, 1, (d) => [...d.querySelectorAll("style")].at(-1)?.textContent, ""],
    ["each picture of a style sheet taken out whole counts", `<style>div { background: image-set("\\64 ata:image/png;base64,${SMALL.slice(22)}" 1x, "data:image/png;base64,${HUGE.slice(22)}" 2x) }</style>`, 2, (d) => [...d.querySelectorAll("style")].at(-1)?.textContent, ""],
    ["each picture of a style attribute taken out whole counts", `<p style="background: image-set('${SMALL}' 1x, '${HUGE}' 2x)">x</p>`, 2, (d) => d.querySelector("p")?.hasAttribute("style"), false],
    ["a picture inside a declared shadow root goes", `<div><template shadowrootmode="open"><img src="${HUGE}"></template></div>`, 1, (d) => (d.querySelector("template") as HTMLTemplateElement).content.querySelector("img")?.hasAttribute("src"), false],
    ["an embedded font stays", `<style>@font-face { font-family: a; src: url(${FONT}) }</style>`, 0, (d) => [...d.querySelectorAll("style")].at(-1)?.textContent?.includes(FONT), true],
    ["the document's own policy stays", `<p>текст</p>`, 0, (d) => d.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content"), "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:;"],
  ];
  it.each(cases)("%s", (_name, html, hidden, read, expected) => {
    const { result, document } = shown(html);
    expect(result.hidden).toBe(hidden);
    expect(read(document)).toEqual(expected);
  });

  it("holds the pictures' pixels from the window while shown, shows none past what the window has room for, and gives them back", () => {
    const ledger = new PixelLedger(64 * 48 * 2);
    const { result, document } = shown(`<img src="${SMALL}"><img src="${SMALL}"><img src="${SMALL}">`, ledger);
    expect(result.hidden).toBe(1);
    expect([...document.querySelectorAll("img")].map((img) => img.hasAttribute("src"))).toEqual([true, true, false]);
    expect(ledger.held).toBe(64 * 48 * 2);
    result.release();
    expect(ledger.held).toBe(0);
  });
});
