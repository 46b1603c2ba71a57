import { expect, test } from "@playwright/test";
import { bundleForPage } from "./pageBundle";

// A wide picture from the agent in the conversation, under an open drawer:
// laid out and stacked by the real style sheet.

declare global {
  interface Window {
    __screens: typeof import("./pages/screensPage");
  }
}

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("./pages/screensPage.tsx", import.meta.url), "__screens");
});

for (const width of [1280, 640]) {
  test(`at ${width} px the agent's picture stays inside its frame and bubble, and an open drawer covers it`, async ({ page }) => {
    await page.setViewportSize({ width, height: 800 });
    await page.goto("/index.html");
    await page.addScriptTag({ content: code });
    await page.evaluate(() => window.__screens.mountOverlay("settings"));
    const picture = page.locator(".zun-att-image-thumb img");
    await expect(picture).toBeVisible();
    await expect.poll(() => picture.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(900);
    const [img, frame, bubble] = await picture.evaluate((img) =>
      [img, img.closest(".zun-att-image-thumb")!, img.closest(".zun-msg-bubble, .zun-msg-body")!].map((element) => {
        const box = element.getBoundingClientRect();
        return { left: box.left, right: box.right };
      }),
    );
    expect(img!.right).toBeLessThanOrEqual(frame!.right + 0.5);
    expect(frame!.right).toBeLessThanOrEqual(bubble!.right + 0.5);
    // What a click on the picture's middle meets is the drawer's veil, not the picture.
    const onTop = await picture.evaluate((img) => {
      const box = img.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit?.closest(".zun-ps-drawer-backdrop") !== null;
    });
    expect(onTop).toBe(true);
    await page.screenshot({ path: `test-results/agent-picture-under-drawer-${width}.png` });
  });
}
