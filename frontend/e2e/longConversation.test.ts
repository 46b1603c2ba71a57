import { expect, test, type Page } from "@playwright/test";
import { bundleForPage } from "./pageBundle";

// Long conversations in a real browser: the stream draws only the rows near
// what is visible, and still gets a person to every message.

declare global {
  interface Window {
    __longChat: typeof import("./pages/longChatPage");
  }
}

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("./pages/longChatPage.tsx", import.meta.url), "__longChat");
});

async function open(page: Page, counts: Record<string, number>, marks: Record<number, string> = {}, from = 0): Promise<void> {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto("/index.html");
  await page.addScriptTag({ content: code });
  await page.evaluate(([c, m, f]) => window.__longChat.mountLongChat(c, m, f), [counts, marks, from] as const);
  await expect(page.locator(".zun-msg-row").first()).toBeVisible();
}

interface StreamView {
  /** Pixels below the visible part. */
  belowFold: number;
  rows: number;
  /** The first message whose top is in view, and how far below the stream's top it is. */
  first: { id: string; offset: number } | null;
}

function streamView(page: Page): Promise<StreamView> {
  return page.locator(".zun-chat-stream").evaluate((stream) => {
    const box = stream.getBoundingClientRect();
    const rows = [...stream.querySelectorAll<HTMLElement>("[data-message-id]")];
    const first = rows
      .map((row) => ({ id: row.dataset.messageId!, offset: Math.round(row.getBoundingClientRect().top - box.top) }))
      .filter((row) => row.offset >= 0)
      .sort((a, b) => a.offset - b.offset)[0];
    return { belowFold: Math.round(stream.scrollHeight - stream.scrollTop - stream.clientHeight), rows: rows.length, first: first ?? null };
  });
}

/** True when the whole row of that message is inside the stream's visible box. */
function rowInView(page: Page, id: string): Promise<boolean> {
  return page.evaluate((messageId) => {
    const stream = document.querySelector(".zun-chat-stream")!.getBoundingClientRect();
    const row = document.querySelector(`[data-message-id="${messageId}"]`)?.getBoundingClientRect();
    return !!row && row.height > 0 && row.top >= stream.top - 1 && row.bottom <= stream.bottom + 1;
  }, id);
}

test("the find bar scrolls to a match 4,000 messages up and shows it", async ({ page }) => {
  await open(page, { a1: 5000 }, { 999: "условный маяк" });
  await expect.poll(() => rowInView(page, "a1-4999")).toBe(true);
  expect((await streamView(page)).rows).toBeLessThan(80);

  await page.keyboard.press("Control+f");
  await page.getByPlaceholder("Найти в диалоге...").fill("маяк");
  await expect(page.locator(".zun-search-count")).toHaveText("1 / 1");
  await expect.poll(() => rowInView(page, "a1-999"), { timeout: 10_000 }).toBe(true);
  await expect(page.locator('[data-message-id="a1-999"]')).toHaveClass(/is-search-hit/);
  await expect(page.locator('[data-message-id="a1-999"] .zun-search-mark')).toHaveText("маяк");
});

test("at the bottom, the agent's new and growing messages keep the bottom in view", async ({ page }) => {
  await open(page, { a1: 300 });
  await expect.poll(async () => (await streamView(page)).belowFold).toBe(0);

  for (const [id, text] of [
    ["reply", "Первая строка ответа"],
    ["reply", `Первая строка ответа\n\nи код:\n\n\`\`\`js\n${"console.log(1);\n".repeat(12)}\`\`\``],
    ["next", `Следующее сообщение\n\n${"Длинный абзац текста. ".repeat(60)}`],
  ] as const) {
    await page.evaluate(([i, t]) => window.__longChat.receive("a1", i, t), [id, text] as const);
    await expect.poll(async () => (await streamView(page)).belowFold).toBe(0);
    expect(await rowInView(page, id)).toBe(true);
  }
});

test("a history page with earlier messages keeps the newest in view and the earliest within reach", async ({ page }) => {
  await open(page, { a1: 50 }, {}, 1000);
  await expect.poll(async () => (await streamView(page)).belowFold).toBe(0);
  await page.evaluate(() => window.__longChat.receiveEarlier("a1", 1000));
  await expect.poll(() => rowInView(page, "a1-1049")).toBe(true);
  await page.locator(".zun-chat-stream").evaluate((stream) => stream.scrollTo({ top: 0 }));
  await expect.poll(() => rowInView(page, "a1-0")).toBe(true);
});

test("switching to another agent and back shows the same messages at the same place", async ({ page }) => {
  await open(page, { a1: 5000, a2: 40 });
  await page.locator(".zun-chat-stream").evaluate((stream) => stream.scrollTo({ top: 200_000 }));
  await expect.poll(async () => (await streamView(page)).first?.id ?? "").not.toBe("");
  await page.waitForTimeout(300);
  const left = await streamView(page);
  expect(left.belowFold).toBeGreaterThan(10_000);

  await page.locator(".zun-rail-item").nth(1).click();
  await expect(page.locator('[data-message-id="a2-39"]')).toBeVisible();
  await expect(page.locator('[data-message-id^="a1-"]')).toHaveCount(0);
  await page.locator(".zun-rail-item").nth(0).click();
  await expect.poll(async () => (await streamView(page)).first).toEqual(left.first);
});

test("a message's menu opens where the pointer is, whole, over a scrolled stream", async ({ page }) => {
  await open(page, { a1: 300 });
  await expect.poll(async () => (await streamView(page)).belowFold).toBe(0);

  // A bubble about half way down the stream, so the menu has room below it.
  const pointer = await page.locator(".zun-chat-stream").evaluate((stream) => {
    const middle = stream.getBoundingClientRect().top + stream.clientHeight / 2;
    const distance = (b: DOMRect) => Math.abs((b.top + b.bottom) / 2 - middle);
    const bubble = [...stream.querySelectorAll(".zun-msg-bubble")]
      .map((b) => b.getBoundingClientRect())
      .sort((a, b) => distance(a) - distance(b))[0]!;
    return { x: Math.round(bubble.left + 20), y: Math.round((bubble.top + bubble.bottom) / 2) };
  });
  await page.mouse.click(pointer.x, pointer.y, { button: "right" });
  const menu = page.locator(".zun-context-menu");
  await expect(menu).toBeVisible();
  const box = (await menu.boundingBox())!;
  expect({ x: Math.round(box.x), y: Math.round(box.y) }).toEqual(pointer);
  // Nothing clips it: its last entry is what a person clicks at that spot.
  const last = menu.locator(".zun-context-item").last();
  const spot = (await last.boundingBox())!;
  expect(
    await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".zun-context-item")?.textContent ?? null, [
      spot.x + spot.width / 2,
      spot.y + spot.height / 2,
    ] as const),
  ).toBe(await last.textContent());
});
