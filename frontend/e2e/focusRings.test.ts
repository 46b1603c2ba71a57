import { expect, test, type Page } from "@playwright/test";
import { THEME_IDS } from "../styles/testing/expectedAppearance";
import { bundleForPage } from "./pageBundle";

// The ring that shows where the keyboard is, measured on screen: each kind of
// control is drawn at rest and with the keyboard on it, and on every side of
// it the ring must stand out from the surface under it by at least 3:1, in
// every theme. What the style sheet says counts for nothing here; what a
// clipping card or a faint halo leaves on screen does.

declare global {
  interface Window {
    __screens: typeof import("./pages/screensPage");
  }
}

const LEAST_CONTRAST = 3;
// How far outside and inside its box a control's ring is looked for.
const OUTSIDE = 10;
const INSIDE = 6;

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("./pages/screensPage.tsx", import.meta.url), "__screens");
});

type Screen = "workspace" | "pairing" | "lock";

interface Control {
  kind: string;
  screen: Screen;
  selector: string;
  /** Keys that bring the control up first. */
  keys?: string;
}

const CONTROLS: Control[] = [
  { kind: "message field", screen: "workspace", selector: ".zun-composer-textarea" },
  { kind: "session search", screen: "workspace", selector: ".zun-sidebar-search" },
  { kind: "button", screen: "workspace", selector: ".zun-chat-header button" },
  { kind: "code block", screen: "workspace", selector: ".zun-code-pre" },
  { kind: "table", screen: "workspace", selector: ".zun-md-table-scroll" },
  { kind: "find field", screen: "workspace", selector: ".zun-search-bar input", keys: "Control+F" },
  { kind: "palette field", screen: "workspace", selector: ".zun-palette-input-row input", keys: "Control+K" },
  { kind: "pairing code field", screen: "pairing", selector: "#zun-transfer-code-input" },
  { kind: "PIN field", screen: "lock", selector: ".zun-applock-pin-input" },
];

async function open(page: Page, screen: Screen, theme: string): Promise<void> {
  await page.setViewportSize({ width: 1280, height: 800 });
  // The style sheet without the window itself, whose keeper would put the keyboard back.
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });
  await page.evaluate((which) => {
    if (which === "workspace") window.__screens.mountWorkspace(8, false);
    else window.__screens.mountOverlay(which === "pairing" ? "pairing" : "lock");
  }, screen);
  // The workspace writes its own theme once drawn: the one under test goes over it.
  await expect(page.locator(".zun-shell")).toBeVisible();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.evaluate((id) => document.documentElement.setAttribute("data-theme", id), theme);
  // The caret blinks in a focused field: it is no ring.
  await page.addStyleTag({ content: "* { caret-color: transparent !important; }" });
  if (screen === "pairing") await page.getByRole("tab", { name: "Код переноса" }).click();
}

/**
 * The least, over the four sides, of the strongest contrast between the
 * control drawn with the keyboard on it and drawn at rest, along a line across
 * the middle of that side.
 */
async function ringContrast(page: Page, selector: string): Promise<number> {
  const control = page.locator(selector).first();
  await control.scrollIntoViewIfNeeded();
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const box = (await control.boundingBox())!;
  const viewport = page.viewportSize()!;
  const x = Math.max(0, Math.floor(box.x - OUTSIDE));
  const y = Math.max(0, Math.floor(box.y - OUTSIDE));
  const clip = {
    x,
    y,
    width: Math.min(viewport.width, Math.ceil(box.x + box.width + OUTSIDE)) - x,
    height: Math.min(viewport.height, Math.ceil(box.y + box.height + OUTSIDE)) - y,
  };
  const atRest = await page.screenshot({ clip, animations: "disabled" });
  // A key pressed first, so the page shows the ring it shows to the keyboard.
  await page.keyboard.press("Shift");
  await control.focus();
  expect(await control.evaluate((element) => element === document.activeElement)).toBe(true);
  const focused = await page.screenshot({ clip, animations: "disabled" });
  return page.evaluate(
    async ({ rest, ring, at, inside }) => {
      const pixels = async (base64: string): Promise<ImageData> => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const picture = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const canvas = new OffscreenCanvas(picture.width, picture.height);
        const context = canvas.getContext("2d")!;
        context.drawImage(picture, 0, 0);
        return context.getImageData(0, 0, picture.width, picture.height);
      };
      const [a, b] = await Promise.all([pixels(rest), pixels(ring)]);
      const channel = (value: number) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      const luminance = (data: ImageData, px: number, py: number) => {
        const i = (py * data.width + px) * 4;
        return 0.2126 * channel(data.data[i]!) + 0.7152 * channel(data.data[i + 1]!) + 0.0722 * channel(data.data[i + 2]!);
      };
      const contrast = (px: number, py: number) => {
        const [l1, l2] = [luminance(a, px, py), luminance(b, px, py)];
        return (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
      };
      // The box within the picture, and a line across each side's middle.
      const left = at.x;
      const top = at.y;
      const right = at.x + at.width;
      const bottom = at.y + at.height;
      const midX = Math.round((left + right) / 2);
      const midY = Math.round((top + bottom) / 2);
      const strongest = (points: [number, number][]) =>
        Math.max(1, ...points.filter(([px, py]) => px >= 0 && py >= 0 && px < a.width && py < a.height).map(([px, py]) => contrast(px, py)));
      const across = (from: number, to: number, place: (step: number) => [number, number]) =>
        strongest(Array.from({ length: Math.max(0, to - from) }, (_, i) => place(from + i)));
      const sides = [
        across(Math.round(top) - 12, Math.round(top) + inside, (py) => [midX, py]),
        across(Math.round(bottom) - inside, Math.round(bottom) + 12, (py) => [midX, py]),
        across(Math.round(left) - 12, Math.round(left) + inside, (px) => [px, midY]),
        across(Math.round(right) - inside, Math.round(right) + 12, (px) => [px, midY]),
      ];
      return Math.min(...sides);
    },
    {
      rest: atRest.toString("base64"),
      ring: focused.toString("base64"),
      at: { x: box.x - clip.x, y: box.y - clip.y, width: box.width, height: box.height },
      inside: INSIDE,
    },
  );
}

for (const theme of THEME_IDS) {
  test(`every kind of control shows a ring of at least 3:1 on its surface in ${theme}`, async ({ page }) => {
    test.setTimeout(120_000);
    const faint: string[] = [];
    for (const screen of ["workspace", "pairing", "lock"] as const) {
      await open(page, screen, theme);
      for (const control of CONTROLS.filter((c) => c.screen === screen)) {
        if (control.keys) {
          await page.locator(".zun-composer-textarea").focus();
          await page.keyboard.press(control.keys);
          await expect(page.locator(control.selector)).toBeVisible();
        }
        expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
        const contrast = await ringContrast(page, control.selector);
        if (contrast < LEAST_CONTRAST) faint.push(`${control.kind}: ${contrast.toFixed(2)}:1`);
        await page.screenshot({ path: test.info().outputPath(`${theme}-${control.kind}.png`) });
        if (control.keys) await page.keyboard.press("Escape");
      }
    }
    expect(faint).toEqual([]);
  });
}
