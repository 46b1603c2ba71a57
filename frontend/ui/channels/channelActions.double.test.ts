// The drawer's requests over a real connection to the agent double, read back
// the way the drawer reads them: from the controller's channel snapshot.
import { expect, it, vi } from "vitest";
import { controllerOnDoubleSuite, pairWithDouble } from "../../testing/controllerOnDouble";
import { formatWhatsAppCode } from "../inputFormat";
import { channelActions, type ChannelConnection } from "./channelActions";
import { validateMailAccount } from "./mailAccount";
import { telegramLoginLink } from "./TelegramTab";

const suite = controllerOnDoubleSuite();

it("adds, lists and removes a mailbox, sets the approval mode and starts both logins", async () => {
  const { double, controller } = suite();
  const agent = await pairWithDouble({ double, controller });
  const channels = () => controller.getSnapshot().channelsByAgent.get(agent.id);
  const actions = channelActions(() => controller.pool.getSocket(agent.id) as unknown as ChannelConnection | undefined);

  controller.requestChannels(agent.id);
  await vi.waitFor(() => expect(channels()).toEqual({ approvalMode: "chat", accounts: [] }));

  const checked = validateMailAccount({
    email: "me@ya.ru",
    label: "",
    imapHost: "imap.yandex.ru",
    imapPort: "993",
    smtpHost: "smtp.yandex.ru",
    smtpPort: "465",
    appPassword: "app-pass-1234",
  });
  if (!checked.valid) throw new Error("expected a valid account");
  actions.onAddMailAccount(checked.account);
  const saved = await double.waitFor({ t: "channel_mail_save", dir: "in" });
  expect(saved.sealed).toBe(true);
  expect(saved.frame).toMatchObject({ provider: "custom", password: "app-pass-1234", imap_port: 993, smtp_port: 465 });
  await vi.waitFor(() =>
    expect(channels()?.accounts).toEqual([
      expect.objectContaining({ kind: "mail", label: "me@ya.ru", status: "connected", detail: "me@ya.ru" }),
    ]),
  );
  const mailboxId = channels()!.accounts[0]!.id;

  actions.onChangeApprovalMode("voice");
  await vi.waitFor(() => expect(channels()?.approvalMode).toBe("voice"));
  actions.onRemoveAccount(mailboxId);
  await vi.waitFor(() => expect(channels()?.accounts).toEqual([]));

  actions.onStartTelegramLogin();
  await vi.waitFor(() => expect(channels()?.accounts[0]).toMatchObject({ kind: "telegram", status: "pending_qr" }));
  expect(telegramLoginLink(channels()!.accounts[0])).toBe("tg://login?token=double");
  actions.pollTelegramLogin(channels()!.accounts[0]!.id);
  expect((await double.waitFor({ t: "channel_tg_qr_poll", dir: "in" })).frame).toMatchObject({ login_id: "tg-1" });

  actions.onRequestWhatsAppCode("+79991234567");
  await vi.waitFor(() => expect(channels()?.accounts.find((a) => a.kind === "whatsapp")?.code8).toBeTruthy());
  expect(formatWhatsAppCode(channels()!.accounts.find((a) => a.kind === "whatsapp")!.code8!)).toBe("DOUB-LE12");
  expect((await double.waitFor({ t: "channel_wa_start", dir: "in" })).frame).toMatchObject({ mode: "code", phone: "+79991234567" });
}, 40_000);
