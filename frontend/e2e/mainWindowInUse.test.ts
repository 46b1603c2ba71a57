import { expect, test } from "@playwright/test";
import { type AgentDouble, startAgentDouble } from "../../tools/agent-double/client.js";
import { fakeMicrophoneLaunch } from "./fakeMicrophone";
import { pairByLink } from "./pairByLink";

// The main window in the browser, paired with the agent double through its
// dialog: a call on the web-audio path, the session's files in the inspector
// and the PIN lock, at a desktop and at a narrow width.
test.use({ launchOptions: fakeMicrophoneLaunch });
// One double for both widths: its live session and frame log are shared.
test.describe.configure({ mode: "serial" });

let double: AgentDouble;

test.beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
});

test.afterAll(async () => {
  await double?.stop();
});

for (const width of [1280, 640]) {
  test(`a call, the session's files and the lock at ${width} px`, async ({ page }) => {
    test.setTimeout(90_000);
    await page.setViewportSize({ width, height: 800 });
    await pairByLink(page, double);
    const shot = (name: string) => page.screenshot({ path: test.info().outputPath(`${name}-${width}.png`) });

    await double.script({ live: { autoReady: true } });
    await page.locator('.zun-chat-header button[aria-label="Живой голос"]').click();
    const overlay = page.getByRole("dialog", { name: "Живой разговор Zun Live Voice" });
    await expect(overlay).toContainText("Слушает", { timeout: 20_000 });
    await expect(overlay.locator(".zun-voice-duration")).not.toHaveText("00:00", { timeout: 5_000 });
    await shot("call-overlay");
    await overlay.getByRole("button", { name: "Свернуть в мини-пилюлю" }).click();
    const pill = page.getByLabel("Активный голосовой звонок");
    await expect(pill).toContainText("Слушает");
    await shot("call-pill");
    // The double is shared by both widths: only this call's stop counts.
    const since = (await double.log({})).at(-1)?.seq ?? 0;
    await pill.getByRole("button", { name: "Завершить звонок" }).click();
    await expect(pill).toBeHidden();
    expect((await double.waitFor({ t: "live.stop", dir: "in", since, timeoutMs: 10_000 })).frame).toMatchObject({ reason: "user" });

    const welcome = (await double.log({ t: "welcome", dir: "out" })).at(-1)!;
    await double.post("/archive", {
      id: `file-${width}`,
      name: `отчёт-${width}.pdf`,
      mime: "application/pdf",
      sessionKey: welcome.frame!.session_key,
      dataBase64: Buffer.from("%PDF-1.4 test").toString("base64"),
    });
    await page.getByRole("button", { name: "Инспектор" }).click();
    await page.getByRole("tab", { name: /Файлы сессии/ }).click();
    await expect(page.locator(".zun-ins-card-title", { hasText: `отчёт-${width}.pdf` })).toBeVisible({ timeout: 20_000 });
    await shot("inspector-session-files");

    await page.getByRole("button", { name: "Настройки" }).click();
    await page.getByRole("tab", { name: "Безопасность" }).click();
    await page.locator("#zun-pin-new").fill("2468");
    await page.locator("#zun-pin-repeat").fill("2468");
    await page.getByRole("button", { name: "Сохранить PIN-код" }).click();
    const lock = page.getByRole("dialog", { name: "Экран блокировки Zun Desktop" });
    await expect(lock).toBeVisible();
    await expect(page.locator(".zun-shell")).toHaveCount(0);
    await shot("locked");
    await lock.getByLabel("PIN-код разблокировки").fill("2468");
    await lock.getByRole("button", { name: "Разблокировать" }).click();
    await expect(page.locator(".zun-shell")).toHaveCount(1);
  });
}
