import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UNPROTECTED_LINK_TEXT } from "../../core/connection/requests";
import { connected } from "../../core/connection/testing/connected";
import { channelActions } from "./channelActions";

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

const account = {
  email: "me@ya.ru",
  label: "Рабочая",
  imapHost: "imap.yandex.ru",
  imapPort: 993,
  smtpHost: "smtp.yandex.ru",
  smtpPort: 465,
  appPassword: "pass-1234",
};

describe("channel actions on the agent's connection", () => {
  it("write each request with a fresh request id", async () => {
    const c = await connected();
    const actions = channelActions(() => c.socket);
    actions.onChangeApprovalMode("always");
    actions.onAddMailAccount(account);
    actions.onTestMailAccount("mail-1");
    actions.onRemoveAccount("mail-1");
    actions.onStartTelegramLogin();
    actions.pollTelegramLogin("tg-1");
    actions.onSubmitTelegram2fa("tg-1", "cloud");
    actions.onStartWhatsAppQr();
    actions.onRequestWhatsAppCode("+79991234567");
    const req = expect.any(String);
    expect(c.written()).toEqual([
      { t: "channel_approval_mode_set", req, mode: "always" },
      {
        t: "channel_mail_save",
        req,
        provider: "custom",
        label: "Рабочая",
        email: "me@ya.ru",
        password: "pass-1234",
        imap_host: "imap.yandex.ru",
        imap_port: 993,
        smtp_host: "smtp.yandex.ru",
        smtp_port: 465,
      },
      { t: "channel_mail_test", req, id: "mail-1" },
      { t: "channel_remove", req, id: "mail-1" },
      { t: "channel_tg_qr_start", req },
      { t: "channel_tg_qr_poll", req, login_id: "tg-1" },
      { t: "channel_tg_verify", req, login_id: "tg-1", password: "cloud" },
      { t: "channel_wa_start", req, mode: "qr" },
      { t: "channel_wa_start", req, mode: "code", phone: "+79991234567" },
    ]);
    const reqs = c.written().map((frame) => frame.req);
    expect(new Set(reqs).size).toBe(reqs.length);
  });

  it("refuse every request a person makes without a connection; only the poll stays quiet", () => {
    for (const connection of [() => undefined, () => ({ state: "connecting" }) as never]) {
      const actions = channelActions(connection);
      const requests: [string, () => unknown][] = [
        ["approval mode", () => actions.onChangeApprovalMode("voice")],
        ["add mail", () => actions.onAddMailAccount(account)],
        ["test mail", () => actions.onTestMailAccount("m-1")],
        ["remove", () => actions.onRemoveAccount("x")],
        ["telegram login", () => actions.onStartTelegramLogin()],
        ["telegram 2fa", () => actions.onSubmitTelegram2fa("tg-1", "cloud")],
        ["whatsapp qr", () => actions.onStartWhatsAppQr()],
        ["whatsapp code", () => actions.onRequestWhatsAppCode("+79991234567")],
      ];
      for (const [name, request] of requests) expect(request, name).toThrow("Агент не подключён");
      expect(() => actions.pollTelegramLogin("tg-1")).not.toThrow();
    }
  });

  it("keep passwords off a link that is not protected", async () => {
    const c = await connected({ stored: { e2e: false }, plainWelcome: true });
    const actions = channelActions(() => c.socket);
    expect(() => actions.onAddMailAccount(account)).toThrow(UNPROTECTED_LINK_TEXT);
    expect(() => actions.onSubmitTelegram2fa("tg-1", "cloud")).toThrow(UNPROTECTED_LINK_TEXT);
    expect(c.written()).toEqual([]);
  });
});
