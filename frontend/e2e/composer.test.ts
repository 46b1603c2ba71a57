import { expect, test, type Page } from "@playwright/test";
import { bundleForPage } from "./pageBundle";
import type { ShownAttachment } from "./pages/composerPage";

// Paste and drop go through the browser's own clipboard and drag data here,
// which report files differently from a test document.

declare global {
  interface Window {
    __composer: {
      mountComposer(): void;
      shownAttachments(): ShownAttachment[];
    };
  }
}

let code = "";

test.beforeAll(async () => {
  code = await bundleForPage(new URL("./pages/composerPage.tsx", import.meta.url), "__composer");
});

async function openComposer(page: Page): Promise<void> {
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });
  await page.evaluate(() => window.__composer.mountComposer());
}

const shown = (page: Page) => page.evaluate(() => window.__composer.shownAttachments());
const field = (page: Page) => page.locator("textarea.zun-composer-textarea");

test("a picture pasted from the system clipboard becomes an image attachment", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await openComposer(page);
  // A one-pixel PNG, put on the clipboard the way a screenshot tool does.
  await page.evaluate(async () => {
    const png = Uint8Array.from(
      atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="),
      (c) => c.charCodeAt(0),
    );
    await navigator.clipboard.write([new ClipboardItem({ "image/png": new Blob([png], { type: "image/png" }) })]);
  });
  await field(page).focus();
  await page.keyboard.press("Control+V");
  await expect.poll(() => shown(page)).toHaveLength(1);
  const [picture] = await shown(page);
  expect(picture).toMatchObject({ kind: "image", mime: "image/png", hasFile: true });
  expect(picture?.sizeBytes).toBeGreaterThan(0);
  expect(picture?.previewUrl).toMatch(/^blob:/);
  await expect(page.locator(".zun-composer-att-pill img")).toHaveCount(1);
  await expect(field(page)).toHaveValue("");
});

test("pasted text stays text", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await openComposer(page);
  await page.evaluate(() => navigator.clipboard.writeText("просто текст"));
  await field(page).focus();
  await page.keyboard.press("Control+V");
  await expect(field(page)).toHaveValue("просто текст");
  expect(await shown(page)).toEqual([]);
});

test("files dropped on the composer are attached and the drop goes no further", async ({ page }) => {
  await openComposer(page);
  const transfer = await page.evaluateHandle(() => {
    const data = new DataTransfer();
    data.items.add(new File(["%PDF-1.4"], "notes.pdf", { type: "application/pdf" }));
    data.items.add(new File(["x"], "README"));
    data.items.add("not a file", "text/plain");
    return data;
  });
  await page.evaluate(() => {
    (window as unknown as { bodyDrops: number }).bodyDrops = 0;
    document.body.addEventListener("drop", () => (window as unknown as { bodyDrops: number }).bodyDrops++);
  });
  const zone = page.locator(".zun-composer-wrap");
  await zone.dispatchEvent("dragover", { dataTransfer: transfer });
  await zone.dispatchEvent("drop", { dataTransfer: transfer });
  await expect.poll(() => shown(page)).toEqual([
    { name: "notes.pdf", kind: "pdf", mime: "application/pdf", sizeBytes: 8, previewUrl: null, hasFile: true },
    { name: "README", kind: "file", mime: "application/octet-stream", sizeBytes: 1, previewUrl: null, hasFile: true },
  ]);
  expect(await page.evaluate(() => (window as unknown as { bodyDrops: number }).bodyDrops)).toBe(0);
  await expect(page.getByRole("button", { name: "Отправить" })).toBeEnabled();
});

test("the same file chosen twice through the file button is attached twice", async ({ page }) => {
  await openComposer(page);
  const input = page.locator(".zun-composer-tools input[type=file]");
  const file = { name: "notes.md", mimeType: "text/markdown", buffer: Buffer.from("# заметки") };
  await input.setInputFiles(file);
  await input.setInputFiles(file);
  await expect.poll(async () => (await shown(page)).map((a) => [a.name, a.kind])).toEqual([
    ["notes.md", "code"],
    ["notes.md", "code"],
  ]);
});

test("a tool icon missing from the icon style shows its line icon", async ({ page }) => {
  await openComposer(page);
  const tools = page.locator(".zun-composer-tools");
  await expect(tools.locator("img")).toHaveCount(0);
  await expect(tools.locator("svg")).toHaveCount(3);
});
