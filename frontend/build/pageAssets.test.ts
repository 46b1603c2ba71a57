import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { ICON_STYLES } from "../core/catalogues";
import { ICON_NAMES, themedIconPath } from "../ui/components/ThemedIcon";
import { fontFiles, pageAssetFiles } from "./pageAssets";

// What the screens ask for: every icon name in every style of the settings.
const ICON_STYLE_IDS = ICON_STYLES.map((style) => style.id);
const LARGE_METAL_ICONS = new Set(["channels", "mail", "telegram", "whatsapp"]);
const PROVIDERS = ["anthropic", "claude", "deepseek", "gemini", "minimax", "ollama", "openai", "qwen", "vllm"];

type PngFormat = "RGBA" | "RGB";
interface Picture {
  url: string;
  width: number;
  height: number;
  format: PngFormat;
}

const pictures: Picture[] = [
  ...ICON_STYLE_IDS.flatMap((style) =>
    ICON_NAMES.map((name) => {
      const side = style === "icons3d" && LARGE_METAL_ICONS.has(name) ? 512 : 256;
      return { url: themedIconPath(style, name), width: side, height: side, format: "RGBA" as const };
    }),
  ),
  ...PROVIDERS.map((name) => ({ url: `/assets/providers/${name}.png`, width: 128, height: 128, format: "RGBA" as const })),
  { url: "/assets/backgrounds/vice-dark.png", width: 720, height: 1280, format: "RGB" },
  { url: "/assets/backgrounds/vice-light.png", width: 720, height: 1280, format: "RGB" },
  { url: "/assets/backgrounds/grain.png", width: 200, height: 200, format: "RGBA" },
  { url: "/assets/backgrounds/mascot-cut.png", width: 614, height: 813, format: "RGBA" },
  { url: "/assets/backgrounds/mascot-mono.png", width: 614, height: 813, format: "RGBA" },
  { url: "/assets/favicon.png", width: 48, height: 48, format: "RGBA" },
  { url: "/assets/icon.png", width: 1024, height: 1024, format: "RGBA" },
  { url: "/assets/mascot-cut.png", width: 614, height: 813, format: "RGBA" },
  { url: "/assets/mascot-mono.png", width: 614, height: 813, format: "RGBA" },
  { url: "/assets/mascot-gear-cut.png", width: 850, height: 1094, format: "RGBA" },
];

const PNG_SIGNATURE = "89504e470d0a1a0a";
const COLOUR_TYPES: Record<number, PngFormat> = { 6: "RGBA", 2: "RGB" };

// Width, height and pixel format from a PNG's header chunk.
function pngHeader(bytes: Buffer): { width: number; height: number; format: PngFormat | "other"; bitDepth: number } {
  expect(bytes.subarray(0, 8).toString("hex")).toBe(PNG_SIGNATURE);
  expect(bytes.subarray(12, 16).toString("latin1")).toBe("IHDR");
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    bitDepth: bytes[24]!,
    format: COLOUR_TYPES[bytes[25]!] ?? "other",
  };
}

const served = new Map(pageAssetFiles().map((file) => [file.url, file.source]));

describe("page pictures", () => {
  it.each(pictures)("$url is a $width × $height $format PNG", ({ url, width, height, format }) => {
    const source = served.get(url);
    expect(source, `${url} is not shipped`).toBeDefined();
    expect(pngHeader(readFileSync(source!))).toEqual({ width, height, format, bitDepth: 8 });
  });

  it("each icon style draws its own pictures", () => {
    const digests = new Map<string, string>();
    for (const style of ICON_STYLE_IDS) {
      for (const name of ICON_NAMES) {
        const bytes = readFileSync(served.get(themedIconPath(style, name))!).toString("base64");
        expect(digests.get(bytes), `${style}/${name}`).toBeUndefined();
        digests.set(bytes, `${style}/${name}`);
      }
    }
  });

  it("the mascot copies under backgrounds/ are the same pictures", () => {
    for (const name of ["mascot-cut.png", "mascot-mono.png"]) {
      expect(readFileSync(served.get(`/assets/backgrounds/${name}`)!).equals(readFileSync(served.get(`/assets/${name}`)!))).toBe(true);
    }
  });

  it("ships nothing but the listed pictures, fonts and licences", () => {
    const expected = [...pictures.map((p) => p.url), ...fontFiles().map((f) => f.url)].sort();
    expect([...served.keys()]).toEqual(expected);
  });
});

describe("fonts", () => {
  const fonts = ["Inter", "Literata"].flatMap((family) =>
    ["400Regular", "600SemiBold", "700Bold"].map((weight) => `/assets/fonts/${family}_${weight}.ttf`),
  );

  it.each(fonts)("%s is a TrueType file", (url) => {
    const source = served.get(url);
    expect(source, `${url} is not shipped`).toBeDefined();
    // TrueType outlines begin with the version 1.0 scaler tag.
    expect(readFileSync(source!).subarray(0, 4).toString("hex")).toBe("00010000");
  });

  it.each(["Inter", "Literata"])("%s ships with the SIL Open Font License 1.1", (family) => {
    const source = served.get(`/assets/fonts/${family}-LICENSE.txt`);
    expect(source).toBeDefined();
    const text = readFileSync(source!, "utf8");
    expect(text).toContain(`The ${family} Project Authors`);
    expect(text).toContain("SIL OPEN FONT LICENSE Version 1.1");
  });
});
