import { expect, type Page } from "@playwright/test";
import type { AgentDouble } from "../../tools/agent-double/client.js";

/** Opens the built main window and pairs it with the double through the pairing dialog, as a person does. */
export async function pairByLink(page: Page, double: AgentDouble): Promise<void> {
  const ticket = await double.pairing({ version: 2 });
  const link = `zun://pair?${new URLSearchParams({ ticket: ticket.code, server: ticket.relayServer, spk: ticket.spk ?? "" })}`;
  await page.goto("/index.html");
  await page.getByRole("button", { name: "Подключить агента" }).click();
  const dialog = page.getByRole("dialog", { name: "Подключение агента Zun Desktop" });
  await dialog.getByRole("tab", { name: /Ссылка zun:\/\// }).click();
  await dialog.locator("textarea").fill(link);
  await dialog.getByRole("button", { name: "Подключить" }).click();
  await expect(dialog).toBeHidden({ timeout: 20_000 });
  await expect(page.locator(".zun-rail-item")).toHaveCount(1);
  // A person calls an agent the window shows online.
  await expect(page.locator(".zun-rail-item")).not.toHaveAttribute("title", /Оффлайн/, { timeout: 20_000 });
}
