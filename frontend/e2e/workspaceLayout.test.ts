import { expect, test, type Page } from "@playwright/test";
import { bundleForPage } from "./pageBundle";

// The workspace laid out by the real style sheet in a real browser, with a
// conversation longer than the window: what the component tests cannot see.

declare global {
  interface Window {
    __screens: typeof import("./pages/screensPage");
  }
}

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("./pages/screensPage.tsx", import.meta.url), "__screens");
});

/** The screens page at a width, before anything is mounted on it. */
async function openScreens(page: Page, width: number): Promise<void> {
  await page.setViewportSize({ width, height: 800 });
  await page.goto("/index.html");
  await page.addScriptTag({ content: code });
}

async function openWorkspace(page: Page, width: number, inspector: boolean): Promise<void> {
  await openScreens(page, width);
  await page.evaluate((open) => window.__screens.mountWorkspace(60, open), inspector);
  await page.evaluate(() => window.__screens.dropFiles(["отчёт-за-третий-квартал.pdf", "скриншот.png", "заметки.txt"]));
  await expect(page.locator(".zun-composer-att-pill")).toHaveCount(3);
}

/** Every tool-bar button whose content spills out of its box, or that spills out of its bar. */
function overflowingButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const inside = (inner: DOMRect, outer: DOMRect) =>
      inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const bars = document.querySelectorAll<HTMLElement>(".zun-composer-bar, .zun-chat-header, .zun-composer-att-pill");
    for (const bar of bars) {
      const barBox = bar.getBoundingClientRect();
      for (const button of bar.querySelectorAll<HTMLElement>("button")) {
        const name = `${bar.className} › ${button.title || button.getAttribute("aria-label") || button.textContent}`;
        const box = button.getBoundingClientRect();
        if (box.width === 0) continue;
        if (button.scrollWidth > button.clientWidth + 1 || button.scrollHeight > button.clientHeight + 1) found.push(`${name}: content scrolls`);
        if (!inside(box, barBox)) found.push(`${name}: outside its bar`);
        for (const part of button.querySelectorAll<HTMLElement>("*")) {
          const partBox = part.getBoundingClientRect();
          if (partBox.width > 0 && !inside(partBox, box)) found.push(`${name}: ${part.tagName.toLowerCase()} outside the button`);
        }
        const range = document.createRange();
        range.selectNodeContents(button);
        for (const line of range.getClientRects()) {
          if (line.width > 0 && !inside(line, box)) found.push(`${name}: text outside the button`);
        }
      }
    }
    return [...new Set(found)];
  });
}

for (const [width, inspector] of [
  [1280, false],
  [1280, true],
  [640, false],
] as const) {
  test.describe(`the workspace at ${width} px${inspector ? " with the inspector" : ""}`, () => {
    test("keeps every tool-bar button's content inside the button", async ({ page }) => {
      await openWorkspace(page, width, inspector);
      expect(await overflowingButtons(page)).toEqual([]);
    });

    test("keeps the empty composer's hint on one line", async ({ page }) => {
      await openWorkspace(page, width, inspector);
      const field = await page.locator(".zun-composer-textarea").evaluate((element: HTMLTextAreaElement) => ({
        empty: element.value === "",
        height: element.clientHeight,
        content: element.scrollHeight,
        line: parseFloat(getComputedStyle(element).lineHeight),
      }));
      expect(field.empty).toBe(true);
      expect(field.content).toBeLessThanOrEqual(field.height);
      expect(field.height).toBeLessThan(2 * field.line);
    });

    test("shows the drop overlay over the visible stream while dragging at the end of a long conversation", async ({ page }) => {
      await openWorkspace(page, width, inspector);
      const stream = page.locator(".zun-chat-stream");
      const scrolled = await stream.evaluate((element) => {
        element.scrollTop = element.scrollHeight;
        return element.scrollTop;
      });
      expect(scrolled).toBeGreaterThan(800);
      await page.evaluate(() => window.__screens.startDragOverChat());
      const overlay = page.locator(".zun-drop-overlay");
      await expect(overlay).toBeVisible();
      const [box, visible] = await Promise.all([overlay.boundingBox(), stream.boundingBox()]);
      expect(box && visible).toBeTruthy();
      // Within the stream's visible box and the window, and covering most of it.
      expect(box!.y).toBeGreaterThanOrEqual(visible!.y);
      expect(box!.y + box!.height).toBeLessThanOrEqual(Math.min(visible!.y + visible!.height, 800));
      expect(box!.x).toBeGreaterThanOrEqual(visible!.x);
      expect(box!.x + box!.width).toBeLessThanOrEqual(Math.min(visible!.x + visible!.width, width));
      expect(box!.height).toBeGreaterThan(visible!.height / 2);
      // The two lines stacked, not side by side.
      const lines = await overlay.locator(":scope > div").evaluateAll((rows) => rows.map((row) => row.getBoundingClientRect().top));
      expect(lines).toHaveLength(2);
      expect(lines[1]!).toBeGreaterThan(lines[0]!);
    });
  });
}

test("the workspace's fixed sizes: sessions 256 px, chat header 58 px, find bar 66/18 px and at most 360 px", async ({ page }) => {
  await openWorkspace(page, 1280, false);
  await page.keyboard.press("Control+F");
  const bar = page.locator(".zun-search-bar");
  await expect(bar).toBeVisible();
  const [sidebar, header, main, find] = await Promise.all(
    [".zun-sidebar", ".zun-chat-header", ".zun-main", ".zun-search-bar"].map((selector) => page.locator(selector).boundingBox()),
  );
  expect(sidebar!.width).toBe(256);
  expect(header!.height).toBe(58);
  expect(find!.y - main!.y).toBe(66);
  expect(main!.x + main!.width - (find!.x + find!.width)).toBe(18);
  expect(find!.width).toBeLessThanOrEqual(360);
});

// A wide picture from the agent in the conversation, under an open drawer.
for (const width of [1280, 640]) {
  test(`at ${width} px the agent's picture stays inside its frame and bubble, and an open drawer covers it`, async ({ page }) => {
    await openScreens(page, width);
    await page.evaluate(() => window.__screens.mountOverlay("settings"));
    const picture = page.locator(".zun-att-image-thumb img");
    await expect(picture).toBeVisible();
    // A picture wider than a thumbnail is drawn as its smaller copy: what counts is that it is drawn.
    await expect.poll(() => picture.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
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

test("at 640 px the chat keeps the window's width: the sessions lie over it and go after a pick", async ({ page }) => {
  await openScreens(page, 640);
  await page.evaluate(() => window.__screens.mountWorkspace(12, false));
  const main = page.locator(".zun-main");
  await expect(page.locator(".zun-sidebar")).toHaveCount(0);
  expect((await main.boundingBox())!.width).toBe(640 - 68);
  // The header keeps the agent's online status.
  await expect(page.locator(".zun-chat-header .zun-transport-pill")).toBeVisible();
  const cut = await page.evaluate(() => {
    const found: string[] = [];
    for (const element of document.querySelectorAll<HTMLElement>(".zun-mini-btn, .zun-transport-pill")) {
      if (element.scrollWidth > element.clientWidth + 1) found.push(`${element.className}: ${element.textContent}`);
    }
    // Code and tables scroll inside their card, and the card stays inside the chat.
    const chat = document.querySelector(".zun-main")!.getBoundingClientRect();
    for (const card of document.querySelectorAll<HTMLElement>(".zun-code-card, .zun-md-table-card")) {
      const box = card.getBoundingClientRect();
      if (box.right > chat.right + 0.5) found.push(`${card.className} runs ${box.right - chat.right} px past the chat`);
    }
    return found;
  });
  expect(cut).toEqual([]);
  // A line longer than the card scrolls inside it.
  const pre = page.locator(".zun-code-pre").last();
  expect(await pre.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
  await page.screenshot({ path: "test-results/workspace-640.png" });

  await page.getByRole("button", { name: "Переключить панель сессий" }).click();
  const sidebar = page.locator(".zun-sidebar");
  await expect(sidebar).toBeVisible();
  expect((await main.boundingBox())!.width).toBe(640 - 68);
  await page.screenshot({ path: "test-results/workspace-640-sessions.png" });
  await sidebar.getByText("Резервные копии").click();
  await expect(sidebar).toHaveCount(0);
  // A click on the conversation beside it closes it too.
  await page.getByRole("button", { name: "Переключить панель сессий" }).click();
  await expect(sidebar).toBeVisible();
  await page.mouse.click(520, 400);
  await expect(sidebar).toHaveCount(0);
});

for (const width of [1280, 640]) {
  test(`at ${width} px the pairing dialog's check mark sits beside the ticket it confirms`, async ({ page }) => {
    await openScreens(page, width);
    await page.evaluate(() => window.__screens.mountPairingLink("zun://connect?ticket=ABCD2345&server=ws://192.168.1.5:8790"));
    const confirmed = page.getByRole("status").filter({ hasText: "Билет ABCD2345" });
    await expect(confirmed).toBeVisible();
    const [mark, text] = await confirmed.evaluate((alert) =>
      [alert.querySelector("svg")!, alert.querySelector("div")!].map((element) => element.getBoundingClientRect().toJSON() as DOMRect),
    );
    expect(text!.left).toBeGreaterThanOrEqual(mark!.right);
    expect(mark!.top).toBeLessThan(text!.top + 20);
    await page.screenshot({ path: `test-results/pairing-link-${width}.png` });
  });
}

test("after widening a narrowed window the composer is as tall as its text, no taller", async ({ page }) => {
  await openScreens(page, 640);
  await page.evaluate(() => window.__screens.mountWorkspace(4, false));
  const field = page.locator("textarea.zun-composer-textarea");
  const text = "Посмотри отчёт за квартал и объясни, откуда взялся рост выручки в феврале. ".repeat(4);
  await field.fill(text);
  const narrow = (await field.boundingBox())!.height;
  await page.setViewportSize({ width: 1280, height: 800 });
  await expect.poll(async () => (await field.boundingBox())!.height).toBeLessThan(narrow);
  const widened = (await field.boundingBox())!.height;
  await field.fill("");
  await field.fill(text);
  expect((await field.boundingBox())!.height).toBe(widened);
});

for (const width of [680, 520]) {
  test(`in a ${width} px launcher the locked notice is a line of its agent bar`, async ({ page }) => {
    await page.setViewportSize({ width, height: 220 });
    await page.goto("/index.html");
    await page.addScriptTag({ content: code });
    await page.evaluate(() => window.__screens.mountLauncher("Приложение заблокировано"));
    const alert = page.getByRole("alert");
    await expect(alert).toHaveText("Приложение заблокировано");
    const [line, bar] = await Promise.all([alert.boundingBox(), page.locator(".zun-ql-agent-bar").boundingBox()]);
    expect(line!.y).toBeGreaterThanOrEqual(bar!.y);
    expect(line!.y + line!.height).toBeLessThanOrEqual(bar!.y + bar!.height);
    expect(line!.x + line!.width).toBeLessThanOrEqual(bar!.x + bar!.width);
    await page.screenshot({ path: `test-results/launcher-locked-${width}.png` });
  });
}
