import { expect, test } from "@playwright/test";
import { bundleForPage } from "./pageBundle";

type ChannelModule = typeof import("../ui/launcher/launcherChannel");

// Two pages of one origin stand for the two windows: the real launcher page,
// and a page that serves the main window's side of the channel.
test("the launcher page gets the agents from another page and hands it text and a file", async ({ context }) => {
  const code = await bundleForPage(new URL("../ui/launcher/launcherChannel.ts", import.meta.url), "__launcherChannel");
  const main = await context.newPage();
  await main.goto("/blank.html");
  await main.addScriptTag({ content: code });
  await main.evaluate(() => {
    const mod = (window as unknown as { __launcherChannel: ChannelModule }).__launcherChannel;
    const received: unknown[] = [];
    (window as unknown as { __received: unknown[] }).__received = received;
    let sends = 0;
    mod.serveLauncherChannel(new BroadcastChannel("zun-desktop-launcher"), {
      agents: () => [
        { id: "dev-a", name: "Alpha", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan", latencyMs: 12 },
        { id: "dev-b", name: "Beta", online: true, unreadCount: 0, pendingApprovals: 0, transport: "relay-ru" },
      ],
      isLocked: () => false,
      send: async (request) => {
        sends += 1;
        const files = await Promise.all(
          request.attachments.map(async (a) => ({ name: a.name, kind: a.kind, isFile: a.file instanceof File, text: await a.file?.text() })),
        );
        received.push({ agentId: request.agentId, text: request.text, hideAfterSend: request.hideAfterSend, files });
        if (sends > 1) throw new Error("Агент не в сети");
      },
    });
  });

  const launcher = await context.newPage();
  await launcher.goto("/index.html?window=quick-launcher");
  // Each chip names its agent; only the chosen one adds its route.
  await expect(launcher.getByRole("tab")).toHaveText(["AlphaLAN · 12 мс", "Beta"]);

  const field = launcher.getByLabel("Быстрый запрос агенту");
  await field.press("Tab");
  await expect(launcher.getByRole("tab")).toHaveText(["Alpha", "BetaRelay RU"]);
  await launcher.locator('input[type="file"]').setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("заметки") });
  await field.fill("  разбери заметки ");
  await field.press("Enter");
  await expect(field).toHaveValue("");
  await expect
    .poll(() => main.evaluate(() => (window as unknown as { __received: unknown[] }).__received))
    .toEqual([
      {
        agentId: "dev-b",
        text: "разбери заметки",
        hideAfterSend: false,
        files: [{ name: "notes.txt", kind: "file", isFile: true, text: "заметки" }],
      },
    ]);
  await expect(launcher.getByRole("alert")).toHaveCount(0);

  await field.fill("ещё");
  await field.press("Control+Enter");
  await expect(launcher.getByRole("alert")).toHaveText("Агент не в сети");
});
