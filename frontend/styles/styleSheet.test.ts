import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import postcss, { type AtRule, type Declaration, type Rule } from "postcss";
import { describe, expect, it } from "vitest";
import { THEMES, UI_FONTS } from "../core/catalogues";
import {
  BASE_TOKENS,
  CLASS_VOCABULARY,
  CODE_TOKENS_DEFAULT,
  CODE_TOKENS_OVERRIDES,
  FONT_CHOICES,
  KEYFRAME_NAMES,
  STACKING,
  THEME_TOKENS,
} from "./testing/expectedAppearance";

const source = readFileSync(fileURLToPath(new URL("./app.css", import.meta.url)), "utf8");
const sheet = postcss.parse(source);

const topRules = (): Rule[] => sheet.nodes.filter((n): n is Rule => n.type === "rule");
const atRules = (name: string): AtRule[] => sheet.nodes.filter((n): n is AtRule => n.type === "atrule" && n.name === name);
const declarationsOf = (rule: Rule | AtRule): Record<string, string> => {
  const found: Record<string, string> = {};
  rule.each((node) => {
    if (node.type === "decl") found[node.prop] = node.value;
  });
  return found;
};
const blocksFor = (selector: string): Rule[] => topRules().filter((r) => r.selector === selector);

describe("tokens", () => {
  it("cover exactly the themes and fonts the settings offer", () => {
    expect(THEMES.map((t) => t.id)).toEqual(Object.keys(THEME_TOKENS));
    expect(UI_FONTS.map((f) => f.id)).toEqual(Object.keys(FONT_CHOICES));
  });

  it("the first :root block holds the base tokens of every theme", () => {
    const base = blocksFor(":root")[0];
    expect(base).toBeDefined();
    expect(declarationsOf(base!)).toEqual(BASE_TOKENS);
  });

  it.each(Object.entries(FONT_CHOICES))("data-font=%s sets only the interface font", (id, family) => {
    const rules = blocksFor(`html[data-font=${id}]`);
    expect(rules).toHaveLength(1);
    expect(declarationsOf(rules[0]!)).toEqual({ "--zun-font-ui": family });
  });

  it.each([
    [":root,html[data-theme=warm-dark]", "warm-dark"],
    ["html[data-theme=light]", "light"],
    ["html[data-theme=vice-sunset]", "vice-sunset"],
  ] as const)("%s holds the colour scheme and the 28 theme properties (the light one also its status tones)", (selector, theme) => {
    const block = blocksFor(selector)[0];
    expect(block).toBeDefined();
    const declared = declarationsOf(block!);
    expect(declared).toEqual(THEME_TOKENS[theme]);
    expect(Object.keys(declared).filter((p) => p.startsWith("--zun-"))).toHaveLength(theme === "light" ? 30 : 28);
  });

  it("code and diff colours: a second :root block with light and vice-sunset overrides", () => {
    const roots = blocksFor(":root");
    expect(roots).toHaveLength(2);
    expect(declarationsOf(roots[1]!)).toEqual(CODE_TOKENS_DEFAULT);
    for (const theme of ["light", "vice-sunset"] as const) {
      const overrides = blocksFor(`html[data-theme=${theme}]`)[1];
      expect(overrides, theme).toBeDefined();
      expect(declarationsOf(overrides!)).toEqual(CODE_TOKENS_OVERRIDES[theme]);
    }
  });

  it("no other rule redefines a theme or font token", () => {
    const tokenBlocks = new Set([
      ":root",
      ":root,html[data-theme=warm-dark]",
      "html[data-theme=light]",
      "html[data-theme=vice-sunset]",
      ...Object.keys(FONT_CHOICES).map((id) => `html[data-font=${id}]`),
    ]);
    const strays: string[] = [];
    sheet.walkDecls(/^--zun-/, (decl: Declaration) => {
      const parent = decl.parent as Rule;
      if (!tokenBlocks.has(parent.selector)) strays.push(`${parent.selector} ${decl.prop}`);
    });
    expect(strays).toEqual([]);
  });
});

describe("font faces", () => {
  const faces = atRules("font-face").map(declarationsOf);
  const cases = ["Inter", "Literata"].flatMap((family) =>
    [
      ["400", "_400Regular.ttf"],
      ["600", "_600SemiBold.ttf"],
      ["700", "_700Bold.ttf"],
    ].map(([weight, file]) => ({ family, weight: weight!, file: family + file! })),
  );

  it("are exactly the six shipped faces", () => {
    expect(faces).toHaveLength(6);
  });

  it.each(cases)("$family $weight comes from /assets/fonts/$file", ({ family, weight, file }) => {
    const face = faces.find((f) => f["font-family"] === `"${family}"` && f["font-weight"] === weight);
    expect(face).toEqual({
      "font-family": `"${family}"`,
      "font-style": "normal",
      "font-weight": weight,
      "font-display": "swap",
      src: `url(/assets/fonts/${file}) format("truetype")`,
    });
  });
});

describe("component rules", () => {
  // Every class a rule's selector names, with its rule.
  const classesInSheet = new Map<string, Rule[]>();
  sheet.walkRules((rule) => {
    for (const match of rule.selector.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) {
      const list = classesInSheet.get(match[1]!) ?? [];
      list.push(rule);
      classesInSheet.set(match[1]!, list);
    }
  });

  it("style every class of the vocabulary", () => {
    expect(new Set(CLASS_VOCABULARY).size).toBe(CLASS_VOCABULARY.length);
    expect(CLASS_VOCABULARY.filter((name) => !classesInSheet.has(name))).toEqual([]);
  });

  it("name no component class outside the vocabulary", () => {
    const vocabulary = new Set(CLASS_VOCABULARY);
    const outside = [...classesInSheet.keys()].filter((name) => name.startsWith("zun-") && !vocabulary.has(name));
    expect(outside).toEqual([]);
  });

  it("set a z-index only on the stacked layers, at their level", () => {
    const found: Record<string, number> = {};
    sheet.walkDecls("z-index", (decl) => {
      for (const selector of (decl.parent as Rule).selector.split(",")) {
        found[selector.trim().replace(/^\./, "")] = Number(decl.value);
      }
    });
    expect(found).toEqual(STACKING);
  });

  it("blur nothing behind a surface: without a GPU that redraws every panel under each caret blink", () => {
    const blurring: string[] = [];
    sheet.walkDecls(/backdrop-filter$/, (decl) => {
      blurring.push(`${(decl.parent as Rule).selector} ${decl.prop}`);
    });
    expect(blurring).toEqual([]);
  });

  it("paint the page ground once, on the root: body and #root lie over the same box, and a copy on each redraws the gradients under every new message", () => {
    const grounds: string[] = [];
    const overRoot: string[] = [];
    sheet.walkDecls(/^background/, (decl) => {
      const selectors = (decl.parent as Rule).selector.split(",").map((s) => s.trim());
      if (decl.value.includes("var(--zun-bg-layer)")) grounds.push(...selectors);
      if (selectors.some((s) => s === "body" || s === "#root")) overRoot.push(`${selectors.join(", ")} ${decl.prop}`);
    });
    expect(grounds).toEqual(["html"]);
    expect(overRoot).toEqual([]);
  });

  it("fill the message menu without showing the text under it: it opens over messages and nothing blurs them", () => {
    const menu = declarationsOf(blocksFor(".zun-context-menu")[0]!);
    expect(menu.background?.split(/,\s*(?![^(]*\))/).at(-1)).toBe("var(--zun-bg)");
  });

  it.each([
    ["zun-tok-keyword", { color: "var(--zun-tok-keyword)", "font-weight": "600" }],
    ["zun-tok-comment", { color: "var(--zun-tok-comment)", "font-style": "italic" }],
    ["zun-tok-string", { color: "var(--zun-tok-string)" }],
  ])("colour highlighted code: .%s", (name, expected) => {
    expect(declarationsOf(blocksFor(`.${name}`)[0]!)).toEqual(expected);
  });

  it.each([
    [".zun-ins-diff-row.is-add", { background: "var(--zun-diff-add-bg)", color: "var(--zun-diff-add-text)" }],
    [".zun-ins-diff-row.is-hunk", { background: "var(--zun-diff-hunk-bg)", color: "var(--zun-diff-hunk-text)", "font-weight": "600" }],
    [".zun-ins-diff-row.is-file-header", { background: "var(--zun-chip)", color: "var(--zun-muted)", "font-weight": "700" }],
    [".zun-ins-diff-row.is-meta", { color: "var(--zun-muted-2)", "font-style": "italic" }],
    [".zun-switch.is-on::after", { transform: "translateX(18px)" }],
  ])("%s", (selector, expected) => {
    expect(declarationsOf(blocksFor(selector)[0]!)).toEqual(expected);
  });
});

describe("focus ring", () => {
  type Rgba = [number, number, number, number];
  const colourOf = (value: string): Rgba => {
    const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(value);
    if (hex) return [parseInt(hex[1]!, 16), parseInt(hex[2]!, 16), parseInt(hex[3]!, 16), 1];
    const rgba = /^rgba?\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\s*\)$/.exec(value);
    if (!rgba) throw new Error(`not a colour: ${value}`);
    return [Number(rgba[1]), Number(rgba[2]), Number(rgba[3]), rgba[4] === undefined ? 1 : Number(rgba[4])];
  };
  const over = ([r, g, b, a]: Rgba, [R, G, B]: Rgba): Rgba => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];
  const luminance = ([r, g, b]: Rgba): number => {
    const lin = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const contrast = (a: Rgba, b: Rgba): number => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi! + 0.05) / (lo! + 0.05);
  };
  const ring = declarationsOf(blocksFor(":focus-visible")[0]!);
  const colours = [ring.outline, ring["box-shadow"]].flatMap((value) => [...(value ?? "").matchAll(/var\((--zun-[\w-]+)\)/g)].map((m) => m[1]!));

  it("keeps the theme's ring colour", () => {
    expect(colours).toContain("--zun-accent-ring");
  });

  it.each(Object.keys(THEME_TOKENS) as (keyof typeof THEME_TOKENS)[])("stands out 3:1 from the ground in %s", (theme) => {
    const tokens: Record<string, string> = THEME_TOKENS[theme];
    const ground = colourOf(tokens["--zun-bg"]!);
    const best = Math.max(...colours.map((token) => contrast(over(colourOf(tokens[token]!), ground), ground)));
    expect(best).toBeGreaterThanOrEqual(3);
  });
});

describe("keyframes and media", () => {
  it("define the six animations", () => {
    expect(atRules("keyframes").map((k) => k.params)).toEqual(KEYFRAME_NAMES);
  });

  it.each([
    ["zun-rail-item.is-live::after", "zun-pulse-ring 1.6s cubic-bezier(.24,0,.38,1) infinite"],
    ["zun-stream-cursor", "zun-blink .9s steps(2,start) infinite"],
    ["zun-spin", "zun-spin .9s linear infinite"],
    ["zun-ps-drawer", "zun-ps-slide-in .18s cubic-bezier(.22,1,.36,1)"],
    ["zun-applock-card.is-shake", "zun-ps-shake .32s ease-in-out"],
  ])("run by .%s", (selector, animation) => {
    expect(declarationsOf(blocksFor(`.${selector}`)[0]!).animation).toBe(animation);
  });

  it("the shake swings ±7 then ±5 px and settles at 0", () => {
    const shake = atRules("keyframes").find((k) => k.params === "zun-ps-shake")!;
    const frames: Record<string, string> = {};
    shake.each((frame) => {
      if (frame.type === "rule") frames[frame.selector] = declarationsOf(frame).transform!;
    });
    expect(frames).toEqual({
      "0%,\n  100%": "translateX(0)",
      "20%": "translateX(-7px)",
      "40%": "translateX(7px)",
      "60%": "translateX(-5px)",
      "80%": "translateX(5px)",
    });
  });

  it("one media query stacks the QR layout at 640 px and below", () => {
    const media = atRules("media");
    expect(media.map((m) => m.params)).toEqual(["(max-width: 640px)"]);
    const inner = media[0]!.nodes!.filter((n): n is Rule => n.type === "rule");
    expect(inner.map((r) => r.selector)).toEqual([".zun-qr-layout"]);
    expect(declarationsOf(inner[0]!)["grid-template-columns"]).toBe("minmax(0, 1fr)");
  });
});
