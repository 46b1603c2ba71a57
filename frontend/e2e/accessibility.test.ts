import { createRequire } from "node:module";
import { expect, test, type Page } from "@playwright/test";
import type { AxeResults } from "axe-core";
import { type AgentDouble, startAgentDouble } from "../../tools/agent-double/client.js";
import { THEMES } from "../core/catalogues";
import { pairByLink } from "./pairByLink";

// The built main window paired with the agent double, checked by axe-core's
// rules the way a screen reader meets it and a person with weak sight reads
// it: the chat with an answer in it, the palette, and every tab of the
// settings and channels drawers, in every theme.
test.describe.configure({ mode: "serial" });

declare global {
  interface Window {
    axe: typeof import("axe-core");
  }
}

const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

let double: AgentDouble;

test.beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
});

test.afterAll(async () => {
  await double?.stop();
});

/** What axe measured of an element it found wanting (colours and ratio for contrast), as one text. */
function measured(node: AxeResults["violations"][number]["nodes"][number]): string {
  const data = node.any.find((check) => check.data)?.data as Record<string, unknown> | undefined;
  if (!data) return "";
  const { fgColor, bgColor, contrastRatio, expectedContrastRatio, fontSize } = data;
  return ` ${String(fgColor)} on ${String(bgColor)}: ${String(contrastRatio)} of ${String(expectedContrastRatio)}, ${String(fontSize)}`;
}

/** axe's violations as "rule: target" lines, one per offending element. */
async function violations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE_SCRIPT });
  // A drawer or dialog that has just opened is still fading in, and axe would
  // read its colours half-blended with what lies beneath; spinners never end.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
  const results = await page.evaluate(() => window.axe.run(document)) as AxeResults;
  return results.violations.flatMap((rule) =>
    rule.nodes.map((node) => `${rule.id}: ${node.target.join(" ")} (${rule.help})${measured(node)}`),
  );
}

/** Chooses the theme in the settings as a person does, and closes them. */
async function chooseTheme(page: Page, label: string): Promise<void> {
  await page.getByRole("button", { name: "Настройки", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Настройки Zun Desktop" });
  await dialog.getByRole("tab", { name: "Оформление" }).click();
  await dialog.locator(".zun-theme-grid").first().getByText(label, { exact: true }).click();
  await dialog.getByRole("button", { name: "Закрыть настройки" }).click();
  await expect(dialog).toBeHidden();
}

for (const theme of THEMES) {
  for (const width of [1280, 640]) {
    test(`the chat, the palette, the settings and the channels break none of axe's rules in ${theme.label} at ${width} px`, async ({ page }) => {
      test.setTimeout(120_000);
      await page.setViewportSize({ width, height: 800 });
      const shot = (name: string) => page.screenshot({ path: test.info().outputPath(`${theme.id}-${name}-${width}.png`) });
      await double.script({ reply: "text", replyText: "Готово: отчёт собран, таблица в инспекторе." });
      await pairByLink(page, double);
      await chooseTheme(page, theme.label);

      await page.getByRole("textbox", { name: /сообщение/i }).fill("Собери отчёт");
      await page.keyboard.press("Enter");
      const answer = "Готово: отчёт собран, таблица в инспекторе.";
      // Each message is named by who wrote it and when.
      const answers = page.getByRole("log", { name: "Сообщения диалога" }).getByRole("article", { name: /^Сообщение агента, \d\d:\d\d$/ });
      await expect(answers.last()).toContainText(answer, { timeout: 20_000 });
      // The answer is read out once; the person's own words are not, nor (at the
      // second width) the same words in the history page the window opened with.
      const announced = page.locator("main [aria-live=polite]");
      await expect(announced).toContainText(answer);
      await expect(announced.locator("p")).toHaveCount(1);
      await expect(announced).not.toContainText("Собери отчёт");
      expect.soft(await violations(page)).toEqual([]);
      await shot("chat");

      // A narrow window has no room for the palette button; the key opens it the same.
      await page.keyboard.press("Control+K");
      await expect(page.getByRole("dialog", { name: "Палитра команд" })).toBeVisible();
      expect.soft(await violations(page)).toEqual([]);
      await shot("palette");
      await page.keyboard.type("ничего такого нет");
      await expect(page.getByRole("option")).toHaveCount(0);
      expect.soft(await violations(page)).toEqual([]);
      await page.keyboard.press("Escape");

      for (const [opener, drawer, close] of [
        ["Настройки", "Настройки Zun Desktop", "Закрыть настройки"],
        ["Внешние каналы", "Внешние каналы", "Закрыть шторку внешних каналов"],
      ] as const) {
        await page.getByRole("button", { name: opener, exact: true }).click();
        const dialog = page.getByRole("dialog", { name: drawer });
        await expect(dialog).toBeVisible();
        const tabs = dialog.getByRole("tablist").first().getByRole("tab");
        for (let i = 0; i < (await tabs.count()); i++) {
          await tabs.nth(i).click();
          expect.soft(await violations(page), `${drawer}, tab ${await tabs.nth(i).textContent()}`).toEqual([]);
          await shot(`${opener}-${i}`);
        }
        await dialog.getByRole("button", { name: close }).click();
        await expect(dialog).toBeHidden();
      }
    });
  }
}
