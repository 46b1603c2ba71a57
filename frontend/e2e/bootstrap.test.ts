import { expect, test, type Page } from "@playwright/test";
import { installFakeShell, type FakeShell } from "../testing/fakeShell";

function watchConsole(page: Page) {
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "warning" || message.type() === "error") problems.push(`${message.type()}: ${message.text()}`);
  });
  return problems;
}

// What a person sees first in each window: a root element alone is not a window.
for (const [path, kind, shown] of [
  ["/index.html", "main", ["Пул агентов", "Диалоги агента"]],
  ["/index.html?window=quick-launcher", "quick-launcher", ["Быстрый запуск Zun"]],
] as const) {
  test(`the ${kind} window boots outside the shell without a warning`, async ({ page }) => {
    const problems = watchConsole(page);
    await page.goto(path);
    const root = page.locator(`#root > [data-window="${kind}"]`);
    await expect(root).toHaveCount(1);
    for (const name of shown) await expect(root.getByLabel(name, { exact: true })).toBeVisible();
    if (kind === "main") {
      await expect(root.getByPlaceholder(/Напишите сообщение агенту/)).toBeVisible();
      await expect(root.getByRole("button", { name: "Подключить агента" })).toBeVisible();
    }
    expect(problems).toEqual([]);
  });
}

test("inside a (fake) shell the page boots and the bridge reaches the core", async ({ page }) => {
  const problems = watchConsole(page);
  await page.addInitScript(installFakeShell, {
    answers: {
      keyring_get: { result: "stored" },
      broken: { error: "boom" },
      update_tray_status: { result: null },
      set_launcher_hotkey: { result: { key: "Alt+Space", refused: null } },
    },
  });
  await page.goto("/index.html");
  await expect(page.locator('#root > [data-window="main"] .zun-shell')).toHaveCount(1);
  const outcome = await page.evaluate(async () => {
    const ipc = window.__ZUN_IPC__!;
    const fake = (window as unknown as { __ZUN_FAKE_SHELL__: FakeShell }).__ZUN_FAKE_SHELL__;
    const before = fake.calls.length;
    const answer = await ipc.invoke("keyring_get", { service: "zun", key: "k" });
    const failure = await ipc.invoke("broken").catch((error: unknown) => error);
    const events: unknown[] = [];
    const off = await ipc.listen("zun://deep-link", (event) => events.push(event.payload));
    fake.emit("zun://deep-link", "zun://pair?code=1");
    off();
    fake.emit("zun://deep-link", "late");
    return { answer, failure, events, frozen: Object.isFrozen(ipc), commands: fake.calls.slice(before).map((c) => c.command) };
  });
  expect(outcome).toEqual({
    answer: "stored",
    failure: "boom",
    events: ["zun://pair?code=1"],
    frozen: true,
    commands: ["keyring_get", "broken", "plugin:event|listen", "plugin:event|unlisten"],
  });
  expect(problems).toEqual([]);
});
