import { createRequire } from "node:module";
import { expect, test, type Page } from "@playwright/test";
import type { AxeResults } from "axe-core";
import { THEMES } from "../core/catalogues";
import { fakeMicrophoneLaunch } from "./fakeMicrophone";
import { pairByLink } from "./pairByLink";
import { sharedAgentDouble } from "./sharedDouble";

// The built main window paired with the agent double, checked by every one of
// axe-core's rules up to level AA (the experimental ones too) the way a screen
// reader meets it and a person with weak sight reads it: every screen a person
// can reach, in every theme, at a desktop and at a narrow width. The chat with
// highlighted code and a table, the palette, find, the message menu, every tab
// of the inspector, the model picker, the settings, the channels and the
// pairing dialog, the call and its pill, the quick launcher and the lock.
test.use({ launchOptions: fakeMicrophoneLaunch });
test.describe.configure({ mode: "serial" });

declare global {
  interface Window {
    axe: typeof import("axe-core");
  }
}

const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const double = sharedAgentDouble();

/** What axe measured of an element it found wanting (colours and ratio for contrast), as one text. */
function measured(node: AxeResults["violations"][number]["nodes"][number]): string {
  const data = node.any.find((check) => check.data)?.data as Record<string, unknown> | undefined;
  if (!data) return "";
  const { fgColor, bgColor, contrastRatio, expectedContrastRatio, fontSize } = data;
  return ` ${String(fgColor)} on ${String(bgColor)}: ${String(contrastRatio)} of ${String(expectedContrastRatio)}, ${String(fontSize)}`;
}

/** axe's violations of every rule up to AA, as "rule: target" lines, one per offending element. */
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
  const results = (await page.evaluate(() => {
    // Every rule axe has, experimental ones included, but those of level AAA.
    const rules = window.axe
      .getRules()
      .filter((rule) => !rule.tags.some((tag) => /^wcag\d*aaa$/.test(tag)))
      .map((rule) => rule.ruleId);
    return window.axe.run(document, { runOnly: { type: "rule", values: rules } });
  })) as AxeResults;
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

const ANSWER = [
  "Собрал _отчёт_, вот код и таблица.",
  "```ts",
  "// итог считается здесь",
  "const total = items.reduce((sum, item) => sum + item.price, 0);",
  "```",
  "```python",
  "print(total)",
  "```",
  "| Товар | Цена |",
  "|---|---:|",
  "| чай | 120 |",
].join("\n");

const PICKER = {
  kind: "model" as const,
  id: "picker-1",
  providers: [
    {
      slug: "local",
      models: [
        { id: "m-local", label: "Локальная модель", contextWindow: 32000, supportsReasoning: true },
        { id: "m-fast", label: "Быстрая модель", contextWindow: 8000 },
      ],
    },
  ],
};

for (const theme of THEMES) {
  for (const width of [1280, 640]) {
    test(`every screen breaks none of axe's rules up to AA in ${theme.label} at ${width} px`, async ({ page, context }) => {
      test.setTimeout(240_000);
      await page.setViewportSize({ width, height: 800 });
      const shot = (name: string) => page.screenshot({ path: test.info().outputPath(`${theme.id}-${name}-${width}.png`) });
      const clean = async (where: string) => expect.soft(await violations(page), where).toEqual([]);
      await double().script({ reply: "text", replyText: ANSWER, picker: PICKER, live: { autoReady: true } });
      await pairByLink(page, double());
      await chooseTheme(page, theme.label);

      await page.getByRole("textbox", { name: /сообщение/i }).fill("Собери отчёт");
      await page.keyboard.press("Enter");
      // Each message is named by who wrote it and when.
      const answers = page.getByRole("log", { name: "Сообщения диалога" }).getByRole("article", { name: /^Сообщение агента, \d\d:\d\d$/ });
      await expect(answers.last()).toContainText("вот код и таблица", { timeout: 20_000 });
      // The answer is read out once, as words: not its marks, not the person's own words.
      const announced = page.locator("main [aria-live=polite]");
      await expect.soft(announced).toContainText("Собрал отчёт, вот код и таблица.");
      await expect.soft(announced).not.toContainText("_");
      await expect.soft(announced.locator("p")).toHaveCount(1);
      await expect.soft(announced).not.toContainText("Собери отчёт");
      // Two code blocks and a table are told apart by what they begin with.
      await expect.soft(answers.last().getByRole("group", { name: "Код ts: // итог считается здесь" })).toBeVisible();
      await expect.soft(answers.last().getByRole("group", { name: "Код python: print(total)" })).toBeVisible();
      await expect.soft(answers.last().getByRole("group", { name: "Таблица: Товар, Цена" })).toBeVisible();
      // The agent's tab is its name, not its initials and digit.
      await expect.soft(page.getByRole("tablist", { name: "Агенты" }).getByRole("tab")).toHaveAccessibleName("Double Agent");
      await clean("the chat");
      await shot("chat");

      // A narrow window has no room for the palette button; the key opens it the same.
      await page.keyboard.press("Control+K");
      const palette = page.getByRole("dialog", { name: "Палитра команд" });
      await expect(palette).toBeVisible();
      // A row is heard as its tag, title and subtitle, its key told apart.
      await expect.soft(palette.getByRole("option").first()).toHaveAccessibleName(/^Агент ?, Double Agent ?, (LAN|Relay RU) · \d+ мс$/);
      await expect.soft(palette.getByRole("option").first()).toHaveAttribute("aria-keyshortcuts", /^(Control|Meta)\+1$/);
      await clean("the palette");
      await shot("palette");
      await page.keyboard.type("ничего такого нет");
      await expect(palette.getByRole("option")).toHaveCount(0);
      await clean("the palette with nothing found");
      await page.keyboard.press("Escape");

      await page.keyboard.press("Control+F");
      await page.keyboard.type("отчёт");
      await expect(page.locator(".zun-search-count")).toHaveText(/^1 \/ \d+$/);
      await clean("find");
      await page.keyboard.press("Escape");

      await answers.last().click({ button: "right" });
      await expect(page.locator(".zun-context-menu")).toBeVisible();
      await clean("the message menu");
      await page.keyboard.press("Escape");

      // The inspector with highlighted code, then each of its tabs.
      await answers.last().getByRole("button", { name: "В инспектор" }).first().click();
      const inspector = page.getByRole("complementary", { name: "Инспектор" });
      await expect(inspector.locator(".zun-tok-comment").first()).toBeVisible();
      // One landmark is the inspector; the panel inside it is no second one of the same name.
      await expect.soft(page.getByRole("complementary", { name: "Инспектор" })).toHaveCount(1);
      await expect.soft(page.getByRole("region", { name: "Инспектор" })).toHaveCount(0);
      await clean("the inspector's code");
      await shot("inspector-code");
      for (const tab of ["Схемы и Превью", "Файлы сессии", "Процессы и Cron"]) {
        await inspector.getByRole("tab", { name: new RegExp(tab) }).click();
        await clean(`the inspector's ${tab}`);
      }
      await inspector.getByRole("button", { name: "Закрыть Инспектор" }).click();

      // The model picker, and the model's name in the header once picked.
      await page.locator(".zun-model-pill").click();
      const picker = page.getByRole("dialog", { name: "Выбор модели и уровня размышлений" });
      await expect(picker.getByRole("option")).toHaveCount(2, { timeout: 20_000 });
      await clean("the model picker");
      await shot("model-picker");
      await picker.getByRole("option", { name: /Локальная модель/ }).click();
      await expect.soft(page.locator(".zun-model-pill")).toContainText("Локальная модель");
      await expect.soft(page.locator(".zun-model-pill")).not.toContainText("m-local");

      for (const [opener, drawer, close] of [
        ["Настройки", "Настройки Zun Desktop", "Закрыть настройки"],
        ["Внешние каналы", "Внешние каналы", "Закрыть шторку внешних каналов"],
        ["Подключить агента", "Подключение агента Zun Desktop", "Закрыть окно подключения"],
      ] as const) {
        await page.getByRole("button", { name: opener, exact: true }).click();
        const dialog = page.getByRole("dialog", { name: drawer });
        await expect(dialog).toBeVisible();
        const tabs = dialog.getByRole("tablist").first().getByRole("tab");
        for (let i = 0; i < (await tabs.count()); i++) {
          await tabs.nth(i).click();
          await clean(`${drawer}, tab ${await tabs.nth(i).textContent()}`);
          await shot(`${opener}-${i}`);
        }
        await dialog.getByRole("button", { name: close }).click();
        await expect(dialog).toBeHidden();
      }

      // The call, its sound check, and the pill it shrinks to.
      await page.locator('.zun-chat-header button[aria-label="Живой голос"]').click();
      const overlay = page.getByRole("dialog", { name: "Живой разговор Zun Live Voice" });
      await expect(overlay).toContainText("Слушает", { timeout: 20_000 });
      await clean("the call");
      await shot("call");
      await overlay.getByRole("button", { name: "AudioCheck" }).click();
      await expect(overlay.getByRole("region", { name: "Диагностика звука AudioCheck" })).toBeVisible();
      await clean("the call's sound check");
      await overlay.getByRole("button", { name: "AudioCheck" }).click();
      await overlay.getByRole("button", { name: "Свернуть в мини-пилюлю" }).click();
      const pill = page.getByRole("complementary", { name: "Активный голосовой звонок" });
      // The pill says who and how it goes with pauses; its mode button says what it turns on.
      await expect.soft(pill.getByRole("button", { name: /^Double Agent ?, \d\d:\d\d ?, Слушает$/ })).toBeVisible();
      await expect.soft(pill.getByRole("button", { name: "Режим Push-to-Talk" })).toHaveAttribute("aria-pressed", "false");
      await clean("the call's pill");
      await shot("call-pill");
      await pill.getByRole("button", { name: "Завершить звонок" }).click();
      await expect(pill).toBeHidden();

      // The quick launcher, a window of its own fed by this one.
      const launcher = await context.newPage();
      await launcher.setViewportSize({ width: 720, height: 220 });
      await launcher.goto("/index.html?window=quick-launcher");
      await expect(launcher.getByRole("tab")).toHaveCount(1, { timeout: 20_000 });
      expect(await violations(launcher), "the quick launcher").toEqual([]);
      await launcher.screenshot({ path: test.info().outputPath(`${theme.id}-launcher-${width}.png`) });
      await launcher.close();

      // The lock, which setting a first PIN turns on.
      await page.getByRole("button", { name: "Настройки", exact: true }).click();
      await page.getByRole("tab", { name: "Безопасность" }).click();
      await page.locator("#zun-pin-new").fill("2468");
      await page.locator("#zun-pin-repeat").fill("2468");
      await page.getByRole("button", { name: "Сохранить PIN-код" }).click();
      await expect(page.getByRole("dialog", { name: "Экран блокировки Zun Desktop" })).toBeVisible();
      await clean("the lock");
      await shot("lock");
    });
  }
}
