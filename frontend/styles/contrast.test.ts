// @vitest-environment happy-dom
// Text against the ground it is drawn on, for every theme: the colours come
// from the style sheet's own rules and theme blocks, laid on each other as
// the cascade does, and the contrast is measured as the accessibility rules
// measure it.
import { readFileSync } from "node:fs";
import { URL as FileUrl, fileURLToPath } from "node:url";
import axe from "axe-core";
import postcss, { type Rule } from "postcss";
import { describe, expect, it } from "vitest";
import { THEMES } from "../core/catalogues";

// axe-core's types leave its colour helpers out; these are the ones used here.
interface Colour {
  alpha: number;
  parseString(text: string): Colour;
}
interface ColourMath {
  Color: new () => Colour;
  getContrast(ground: Colour, text: Colour): number;
  flattenColors(over: Colour, under: Colour): Colour;
}
const colours = (axe as unknown as { commons: { color: ColourMath } }).commons.color;

const sheet = postcss.parse(readFileSync(fileURLToPath(new FileUrl("./app.css", import.meta.url)), "utf8"));
// Rules of the page itself: those inside at-rules (fonts, animations, the narrow-window query) play no part here.
const rules = sheet.nodes.filter((node): node is Rule => node.type === "rule");

/** [ids, classes and attributes and pseudo-classes, element names] of one selector. */
function specificity(selector: string): [number, number, number] {
  const count = (pattern: RegExp) => selector.match(pattern)?.length ?? 0;
  const elements = selector.split(/[\s>+~]+/).filter((part) => /^[a-z]/i.test(part)).length;
  return [count(/#[\w-]+/g), count(/\.[\w-]+|\[[^\]]*\]|(?<!:):[\w-]+/g), elements];
}

const outranks = (a: [number, number, number], b: [number, number, number]) =>
  a[0] !== b[0] ? a[0] > b[0] : a[1] !== b[1] ? a[1] > b[1] : a[2] >= b[2];

/** Whether the selector picks the element; one the test's document cannot judge picks nothing. */
function matches(element: Element, selector: string): boolean {
  try {
    return element.matches(selector);
  } catch {
    return false;
  }
}

/** The value the cascade gives `property` on the element itself (no inheritance). */
function declared(element: Element, property: string): string | undefined {
  let winner: { rank: [number, number, number]; value: string } | undefined;
  for (const rule of rules) {
    let value: string | undefined;
    rule.walkDecls(property, (decl) => {
      value = decl.value;
    });
    if (value === undefined) continue;
    for (const selector of rule.selectors) {
      if (selector.includes("::") || !matches(element, selector)) continue;
      const rank = specificity(selector);
      // A later rule of equal rank wins, as in the sheet's own order.
      if (winner === undefined || outranks(rank, winner.rank)) winner = { rank, value };
    }
  }
  return winner?.value;
}

/** `value` with every custom property replaced by the theme's value. */
function resolved(value: string): string {
  return value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => resolved(declared(document.documentElement, name) ?? ""));
}

/** The text colour an element shows: its own, else the nearest ancestor's. */
function textColour(element: Element): string {
  for (let at: Element | null = element; at; at = at.parentElement) {
    const colour = declared(at, "color");
    if (colour !== undefined && colour !== "inherit") return resolved(colour);
  }
  return resolved("var(--zun-text)");
}

const COLOUR = /#[0-9a-f]{3,8}\b|rgba?\([^)]*\)/gi;

function colour(text: string) {
  const parsed = new colours.Color();
  parsed.parseString(text);
  return parsed;
}

/**
 * The grounds the element's text may fall on: every colour stop of the
 * nearest ancestor-or-self with an opaque or gradient ground, with every
 * translucent ground above it laid over.
 */
function groundsUnder(element: Element) {
  const layers: string[] = [];
  for (let at: Element | null = element; at; at = at.parentElement) {
    const ground = declared(at, "background") ?? declared(at, "background-color");
    if (ground === undefined || ground === "transparent") continue;
    layers.push(resolved(ground));
    const stops = layers.at(-1)!.match(COLOUR) ?? [];
    if (stops.length > 1 || stops.every((stop) => colour(stop).alpha === 1)) break;
  }
  const base = (layers.pop() ?? "").match(COLOUR) ?? [];
  return base.map((stop) =>
    layers.reduceRight((under, layer) => colours.flattenColors(colour(layer.match(COLOUR)![0]!), under), colour(stop)),
  );
}

/** Builds the nested elements, outermost first, under the root element in `theme`, and answers the innermost. */
function drawn(theme: string, ...chain: string[]): Element {
  document.documentElement.setAttribute("data-theme", theme);
  document.body.innerHTML = chain.reduceRight((inner, classes) => `<div class="${classes}">${inner}</div>`, "");
  let innermost: Element = document.body;
  while (innermost.firstElementChild) innermost = innermost.firstElementChild;
  return innermost;
}

/** The lowest contrast of the element's text over its grounds. */
function lowestContrast(element: Element): number {
  const text = colour(textColour(element));
  return Math.min(...groundsUnder(element).map((ground) => colours.getContrast(ground, text)));
}

// Small text needs 4.5:1 to be read without effort.
const READABLE = 4.5;

describe.each(THEMES.map((theme) => theme.id))("in the %s theme", (theme) => {
  it.each([
    [
      "why a file of the person's own message did not go, on the person's bubble",
      ["zun-msg-row is-user", "zun-msg-bubble", "zun-msg-attachments", "zun-att-file-chip is-unavailable", "zun-att-file-reason"],
    ],
  ])("%s is readable", (_what, chain) => {
    expect(lowestContrast(drawn(theme, ...chain))).toBeGreaterThanOrEqual(READABLE);
  });
});
