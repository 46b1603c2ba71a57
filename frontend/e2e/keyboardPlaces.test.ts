import { expect, test, type Locator, type Page } from "@playwright/test";
import { fakeMicrophoneLaunch } from "./fakeMicrophone";
import { pairByLink } from "./pairByLink";
import { sharedAgentDouble } from "./sharedDouble";

// Where the keyboard is, and whether a person sees it there, as a person
// working by keys moves through the main window: what a find bar, the model
// picker or the pairing dialog leave behind as they close, a row of tabs
// walked by its arrows, and the call shrunk to its pill by Escape.
test.use({ launchOptions: fakeMicrophoneLaunch });
test.describe.configure({ mode: "serial" });

const double = sharedAgentDouble();

/** The element the keyboard is on, and whether its ring is drawn. */
async function keyboardPlace(page: Page): Promise<{ name: string; ring: boolean }> {
  return page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    const name = active?.getAttribute("aria-label") || active?.textContent?.trim() || active?.className || "";
    return { name, ring: active?.matches(":focus-visible") ?? false };
  });
}

/** Reaches a control with the keyboard: Tab from the message field until it holds the keyboard. */
async function tabTo(page: Page, control: Locator): Promise<void> {
  await page.getByRole("textbox", { name: /сообщение/i }).focus();
  for (let i = 0; i < 60; i++) {
    if (await control.evaluate((element) => element === document.activeElement)) return;
    await page.keyboard.press("Shift+Tab");
  }
  throw new Error("the control is not reached by Tab");
}

// The desktop's web engine does not move the keyboard onto a button clicked
// with the mouse, as this browser does; a press that does not take the focus
// stands in for such a click.
async function clicksLeaveTheKeyboard(page: Page): Promise<void> {
  await page.addInitScript(() => {
    document.addEventListener("mousedown", (event) => {
      if (event.target instanceof Element && event.target.closest("button, [role=button]")) event.preventDefault();
    }, true);
  });
}

const PICKER = {
  kind: "model" as const,
  id: "picker-1",
  providers: [{ slug: "local", models: [{ id: "m-local", label: "Локальная модель" }, { id: "m-fast", label: "Быстрая модель" }] }],
};

test("find and the model picker give the keyboard back to the control that opened them, by click or by key", async ({ page }) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await double().script({ reply: "text", replyText: "Готово.", picker: PICKER });
  await clicksLeaveTheKeyboard(page);
  await pairByLink(page, double());
  const message = page.getByRole("textbox", { name: /сообщение/i });
  const find = page.locator(".zun-chat-header").getByRole("button", { name: "Поиск" });
  const pill = page.locator(".zun-model-pill");
  const picker = page.getByRole("dialog", { name: "Выбор модели и уровня размышлений" });

  // Clicked while the keyboard is in the message field.
  await message.focus();
  await find.click();
  await expect(page.getByRole("search", { name: "Поиск по диалогу" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("search")).toBeHidden();
  await expect(find).toBeFocused();

  await message.focus();
  await pill.click();
  await expect(picker.getByRole("option")).toHaveCount(2, { timeout: 20_000 });
  await page.keyboard.press("Escape");
  await expect(picker).toBeHidden();
  await expect(pill).toBeFocused();

  // Picked with the pointer, the picker closes on the pill, which names the model.
  await message.focus();
  await pill.click();
  await picker.getByRole("option", { name: /Быстрая модель/ }).click();
  await expect(picker).toBeHidden();
  await expect(pill).toBeFocused();
  await expect(pill).toContainText("Быстрая модель");
  await expect(pill).not.toContainText("m-fast");

  // Reached and used by keys, the same, and the ring is seen there.
  await tabTo(page, find);
  await page.keyboard.press("Enter");
  await page.keyboard.type("готово");
  await page.keyboard.press("Escape");
  expect(await keyboardPlace(page)).toEqual({ name: "Поиск", ring: true });
  await tabTo(page, pill);
  await page.keyboard.press("Enter");
  await expect(picker.getByRole("option")).toHaveCount(2, { timeout: 20_000 });
  await page.keyboard.press("Enter");
  await expect(picker).toBeHidden();
  await expect(pill).toBeFocused();
  expect(await keyboardPlace(page)).toMatchObject({ ring: true });
});

test("the pairing dialog opens with the keyboard seen on its chosen way of pairing, and gives it back as it closes", async ({ page }) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await pairByLink(page, double());
  const pair = page.getByRole("button", { name: "Подключить агента", exact: true });
  await tabTo(page, pair);
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Подключение агента Zun Desktop" });
  await expect(dialog).toBeVisible();
  const ways = dialog.getByRole("tablist", { name: "Способы сопряжения" }).getByRole("tab");
  await expect(ways.first()).toBeFocused();
  expect(await keyboardPlace(page)).toEqual({ name: "QR с экрана", ring: true });
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();
  await expect(pair).toBeFocused();
});

test("the arrows walk every row of tabs, choosing as they go", async ({ page }) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await pairByLink(page, double());

  const walk = async (tablist: Locator, expected: RegExp[]) => {
    const tabs = tablist.getByRole("tab");
    await tabs.filter({ has: page.locator(":scope[aria-selected=true]") }).or(tablist.locator("[role=tab][aria-selected=true]")).first().focus();
    for (const name of expected) {
      await page.keyboard.press("ArrowRight");
      await expect(tablist.locator("[role=tab][aria-selected=true]")).toHaveText(name);
      await expect(tablist.locator("[role=tab][aria-selected=true]")).toBeFocused();
    }
    // One Tab stop for the whole row: only the chosen tab takes Tab.
    await expect(tablist.locator("[role=tab][tabindex='0']")).toHaveCount(1);
  };

  await page.getByRole("button", { name: "Настройки", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Настройки Zun Desktop" });
  await walk(settings.getByRole("tablist", { name: "Разделы настроек" }), [/^Устройства/, /^Клавиатура и ввод$/, /^Безопасность$/, /^Оформление$/]);
  await settings.getByRole("button", { name: "Закрыть настройки" }).click();

  await page.getByRole("button", { name: "Подключить агента", exact: true }).click();
  const pairing = page.getByRole("dialog", { name: "Подключение агента Zun Desktop" });
  await walk(pairing.getByRole("tablist", { name: "Способы сопряжения" }), [/Код переноса/, /Localhost 1-Click/, /Ссылка zun:\/\//, /QR с экрана/]);
  await page.keyboard.press("Escape");
  await expect(pairing).toBeHidden();
});

test("Escape shrinks the call to its pill without ending it", async ({ page }) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await double().script({ live: { autoReady: true } });
  await pairByLink(page, double());
  await page.locator('.zun-chat-header button[aria-label="Живой голос"]').click();
  const overlay = page.getByRole("dialog", { name: "Живой разговор Zun Live Voice" });
  await expect(overlay).toContainText("Слушает", { timeout: 20_000 });
  const since = (await double().log({})).at(-1)?.seq ?? 0;
  await page.keyboard.press("Escape");
  await expect(overlay).toBeHidden();
  const pill = page.getByRole("complementary", { name: "Активный голосовой звонок" });
  await expect(pill).toContainText("Слушает");
  expect(await double().log({ t: "live.stop", dir: "in", since })).toEqual([]);
  await pill.getByRole("button", { name: "Завершить звонок" }).click();
  await expect(pill).toBeHidden();
});
