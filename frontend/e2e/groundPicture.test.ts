import { expect, test, type Page } from "@playwright/test";
import { bundleForPage } from "./pageBundle";

// The theme's ground drawn once into a picture behind the page must look like
// the stylesheet's own ground, in every theme and at any window size.

declare global {
  interface Window {
    __ground: typeof import("../ui/chat/groundPicture");
  }
}

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("../ui/chat/groundPicture.ts", import.meta.url), "__ground");
});

interface Difference {
  /** The largest difference of one colour channel, 0 to 255. */
  largest: number;
  /** Share of pixels where some channel differs by more than 4. */
  visible: number;
}

// Screenshots are compared in the page: it decodes them without a PNG library.
async function difference(page: Page, one: Buffer, other: Buffer): Promise<Difference> {
  return page.evaluate(
    async ([a, b]) => {
      const read = async (base64: string) => {
        const picture = new Image();
        picture.src = `data:image/png;base64,${base64}`;
        await picture.decode();
        const canvas = document.createElement("canvas");
        [canvas.width, canvas.height] = [picture.width, picture.height];
        const context = canvas.getContext("2d")!;
        context.drawImage(picture, 0, 0);
        return context.getImageData(0, 0, picture.width, picture.height).data;
      };
      const [x, y] = [await read(a), await read(b)];
      let largest = 0;
      let visible = 0;
      for (let i = 0; i < x.length; i += 4) {
        const d = Math.max(Math.abs(x[i]! - y[i]!), Math.abs(x[i + 1]! - y[i + 1]!), Math.abs(x[i + 2]! - y[i + 2]!));
        largest = Math.max(largest, d);
        if (d > 4) visible += 1;
      }
      return { largest, visible: visible / (x.length / 4) };
    },
    [one.toString("base64"), other.toString("base64")] as const,
  );
}

// The glows come out the same to a level; the picture's fine lines are
// resampled by another filter, a few levels apart along their edges.
const LIMITS: [theme: string, largest: number, visible: number][] = [
  ["warm-dark", 2, 0],
  ["light", 2, 0],
  ["vice-sunset", 16, 0.03],
];

for (const [theme, largestLimit, visibleLimit] of LIMITS) {
  for (const width of [1280, 640]) {
    test(`${theme} at ${width} px: the drawn ground looks like the stylesheet's`, async ({ page }) => {
      await page.setViewportSize({ width, height: 800 });
      await page.goto("/blank.html");
      await page.evaluate(async (t) => {
        document.documentElement.setAttribute("data-theme", t);
        const picture = new Image();
        picture.src = "/assets/backgrounds/vice-dark.png";
        await picture.decode();
      }, theme);
      const fromStylesheet = await page.screenshot();

      await page.addScriptTag({ content: code });
      await page.evaluate(() => void window.__ground.showGroundPicture());
      await expect(page.locator("html")).toHaveAttribute("data-ground", "picture");
      expect(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundImage)).toBe("none");
      const drawn = await page.screenshot();

      const seen = await difference(page, fromStylesheet, drawn);
      expect(seen.largest, JSON.stringify(seen)).toBeLessThanOrEqual(largestLimit);
      expect(seen.visible, JSON.stringify(seen)).toBeLessThanOrEqual(visibleLimit);
    });
  }
}

test("a ground the reader does not know stays the stylesheet's", async ({ page }) => {
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });
  const shown = await page.evaluate(() => {
    document.documentElement.style.setProperty("--zun-bg-layer", "conic-gradient(red, blue)");
    window.__ground.showGroundPicture();
    return { ground: document.documentElement.getAttribute("data-ground"), canvases: document.querySelectorAll("canvas").length };
  });
  expect(shown).toEqual({ ground: null, canvases: 0 });
});
