import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import postcss from "postcss";
import { describe, expect, it } from "vitest";
import { readGround, type Ground } from "./groundPicture";

const sheet = postcss.parse(readFileSync(fileURLToPath(new URL("../../styles/app.css", import.meta.url)), "utf8"));

describe("readGround", () => {
  it("reads every theme's ground in the stylesheet, so none falls back to the slow one", () => {
    const grounds: Record<string, string[] | null> = {};
    sheet.walkDecls("--zun-bg-layer", (decl) => {
      const read = readGround(decl.value);
      grounds[(decl.parent as postcss.Rule).selector] = read && [...read.layers.map((l) => l.kind), String(read.color)];
    });
    expect(grounds).toEqual({
      ":root,html[data-theme=warm-dark]": ["radial", "radial", "#0B0B0F"],
      "html[data-theme=light]": ["radial", "radial", "#DCEAD4"],
      "html[data-theme=vice-sunset]": ["linear", "picture", "null"],
    });
  });

  it.each<[string, string, Ground | null]>([
    [
      "a glow with its place and size",
      "radial-gradient(960px 640px at 18% -10%, rgba(232, 162, 91, .14), transparent 60%), #0B0B0F",
      {
        layers: [
          {
            kind: "radial",
            radiusX: 960,
            radiusY: 640,
            centerX: 0.18,
            centerY: -0.1,
            stops: [
              { color: "rgba(232, 162, 91, .14)", at: 0 },
              { color: "transparent", at: 0.6 },
            ],
          },
        ],
        color: "#0B0B0F",
      },
    ],
    [
      "stops without places spread between their neighbours, no angle reads as downwards",
      "linear-gradient(red, green, blue 80%, white)",
      {
        layers: [
          {
            kind: "linear",
            angleDeg: 180,
            stops: [
              { color: "red", at: 0 },
              { color: "green", at: 0.4 },
              { color: "blue", at: 0.8 },
              { color: "white", at: 1 },
            ],
          },
        ],
        color: null,
      },
    ],
    [
      "a quoted picture, fixed",
      `linear-gradient(90deg, #000 0%, #fff 100%), url("/a b.png") center / cover no-repeat fixed`,
      {
        layers: [
          { kind: "linear", angleDeg: 90, stops: [{ color: "#000", at: 0 }, { color: "#fff", at: 1 }] },
          { kind: "picture", url: "/a b.png" },
        ],
        color: null,
      },
    ],
    [
      "an address given back escaped",
      String.raw`url(\/assets\/backgrounds\/vice-dark\.png) center / cover no-repeat fixed`,
      { layers: [{ kind: "picture", url: "/assets/backgrounds/vice-dark.png" }], color: null },
    ],
    ["a conic gradient", "conic-gradient(red, blue)", null],
    ["a glow sized in percent", "radial-gradient(50% 50% at 10% 10%, red, blue)", null],
    ["a tiled picture", "url(/a.png) repeat", null],
    ["a stop that is not a colour", "linear-gradient(red, calc(1px + 2px))", null],
    ["nothing", "  ", null],
  ])("%s", (_name, value, expected) => {
    expect(readGround(value)).toEqual(expected);
  });
});
