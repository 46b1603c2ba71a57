// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChannelAccount, ChannelApprovalMode } from "../snapshot";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { ChannelsDrawer, type ChannelsDrawerProps } from "./ChannelsDrawer";
import { channelActions } from "./channelActions";
import { channelStatusBadge } from "./channelCatalogue";
import { NO_MAILBOXES_TEXT } from "./MailTab";
import { TELEGRAM_OPEN_FAILED } from "./openTelegramLink";

function account(overrides: Partial<ChannelAccount> & Pick<ChannelAccount, "id" | "kind">): ChannelAccount {
  return { label: overrides.id, approvalMode: "chat", status: "disconnected", ...overrides };
}

function actions() {
  return {
    onClose: vi.fn(),
    onChangeApprovalMode: vi.fn(),
    onAddMailAccount: vi.fn(),
    onTestMailAccount: vi.fn(),
    onRemoveAccount: vi.fn(),
    onStartTelegramLogin: vi.fn(),
    onSubmitTelegram2fa: vi.fn(),
    onStartWhatsAppQr: vi.fn(),
    onRequestWhatsAppCode: vi.fn(),
  };
}

function show(accounts: ChannelAccount[] = [], extra: Partial<ChannelsDrawerProps> = {}) {
  const handlers = actions();
  const props = (more: Partial<ChannelsDrawerProps> = {}): ChannelsDrawerProps => ({
    open: true,
    accounts,
    approvalMode: "chat" as ChannelApprovalMode,
    ...handlers,
    ...extra,
    ...more,
  });
  const view = render(<ChannelsDrawer {...props()} />);
  return { handlers, rerender: (more: Partial<ChannelsDrawerProps>) => view.rerender(<ChannelsDrawer {...props(more)} />) };
}

const type = (label: string, value: string) => fireEvent.input(screen.getByLabelText(label), { target: { value } });
const field = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the drawer frame", () => {
  it("renders nothing while closed and closes on Escape and on a click outside the panel only", () => {
    const { handlers, rerender } = show([], { open: false });
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender({ open: true });
    const dialog = screen.getByRole("dialog", { name: "Внешние каналы" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.textContent).toContain("Почта IMAP/SMTP, Telegram и WhatsApp (channels_v1)");

    fireEvent.click(dialog);
    expect(handlers.onClose).not.toHaveBeenCalled();
    fireEvent.click(dialog.parentElement!);
    fireEvent.keyDown(window, { key: "Escape" });
    click("Закрыть шторку внешних каналов");
    expect(handlers.onClose).toHaveBeenCalledTimes(3);
  });

  it("keeps what was typed while closed, but not the passwords", () => {
    const { rerender } = show();
    type("Email", "user@example.org");
    type("Пароль приложения", "secret-app-password");
    rerender({ open: false });
    rerender({ open: true });
    expect(field("Email")).toBe("user@example.org");
    expect(field("Пароль приложения")).toBe("");
  });
});

describe("approval mode", () => {
  it("marks the agent's mode, sends a new one at once and moves the mark only with the agent's list", () => {
    const { handlers, rerender } = show([], { approvalMode: "always" });
    const group = screen.getByRole("radiogroup", { name: "Режим подтверждения отправки" });
    const checked = () => [...group.querySelectorAll('[aria-checked="true"]')].map((node) => node.textContent);
    expect(checked()).toEqual(["Всегда спрашивать"]);
    expect(screen.getByText("Запрашивать подтверждение перед каждой отправкой")).toBeTruthy();

    fireEvent.click(screen.getByRole("radio", { name: "Голосом" }));
    expect(handlers.onChangeApprovalMode).toHaveBeenCalledWith("voice");
    expect(checked()).toEqual(["Всегда спрашивать"]);

    rerender({ approvalMode: "voice" });
    expect(checked()).toEqual(["Голосом"]);
    expect(screen.getByText("Подтверждение во время Live Voice")).toBeTruthy();
  });
});

describe("mail tab", () => {
  it("shows the empty card with the form, and fills hosts and ports from the address only where empty", () => {
    show();
    expect(screen.getByRole("tab", { name: "Почта (0)" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText(NO_MAILBOXES_TEXT)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Добавить ящик" })).toBeTruthy();

    type("Email", "me@icloud.com");
    expect([field("IMAP хост"), field("IMAP порт"), field("SMTP хост"), field("SMTP порт")]).toEqual([
      "imap.mail.me.com",
      "993",
      "smtp.mail.me.com",
      "587",
    ]);

    type("SMTP хост", "");
    type("IMAP хост", "imap.own.example");
    type("IMAP порт", "143");
    type("Email", "me@gmail.com");
    expect([field("IMAP хост"), field("IMAP порт"), field("SMTP хост"), field("SMTP порт")]).toEqual([
      "imap.own.example",
      "143",
      "smtp.gmail.com",
      "465",
    ]);

    click("yandex");
    expect([field("IMAP хост"), field("SMTP хост"), field("SMTP порт")]).toEqual(["imap.yandex.ru", "smtp.yandex.ru", "465"]);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(
      expect.arrayContaining(["gmail", "yandex", "mail", "icloud"]),
    );
  });

  it("shows every field error, sends nothing, and drops an error when its field is edited", () => {
    const { handlers } = show();
    type("IMAP порт", "0");
    type("Пароль приложения", " abc ");
    click("Сохранить ящик");
    expect(handlers.onAddMailAccount).not.toHaveBeenCalled();
    const errors = () => [...document.querySelectorAll(".zun-ps-field-error")].map((node) => node.textContent);
    expect(errors()).toEqual([
      "Введите корректный адрес электронной почты",
      "Укажите корректный IMAP-хост",
      "Порт IMAP должен быть от 1 до 65535",
      "Укажите корректный SMTP-хост",
      "Введите пароль приложения (минимум 4 символа)",
    ]);
    type("IMAP порт", "993");
    expect(errors()).not.toContain("Порт IMAP должен быть от 1 до 65535");
    expect(errors()).toHaveLength(4);
  });

  it("hands a good account over normalised, then empties and hides the form and says so", async () => {
    const mailbox = account({ id: "mail-1", kind: "mail", label: "Рабочая", status: "connected", detail: "me@ya.ru" });
    const { handlers } = show([mailbox]);
    expect(screen.queryByLabelText("Email")).toBeNull();
    click("Добавить ящик");
    type("Email", " me@ya.ru ");
    type("Пароль приложения", "  pass-1234 ");
    click("Сохранить ящик");
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Ящик me@ya.ru добавлен."));
    expect(handlers.onAddMailAccount).toHaveBeenCalledWith({
      email: "me@ya.ru",
      label: "me@ya.ru",
      imapHost: "imap.yandex.ru",
      imapPort: 993,
      smtpHost: "smtp.yandex.ru",
      smtpPort: 465,
      appPassword: "pass-1234",
    });
    expect(screen.queryByLabelText("Email")).toBeNull();
    click("Добавить ящик");
    expect([field("Email"), field("IMAP порт"), field("SMTP порт"), field("Пароль приложения")]).toEqual(["", "993", "465", ""]);
  });

  it("keeps the form and says why when the account could not be handed over", async () => {
    const { handlers } = show();
    handlers.onAddMailAccount.mockImplementation(() => {
      throw new Error("Агент не подключён");
    });
    type("Email", "me@gmail.com");
    type("Пароль приложения", "pass-1234");
    click("Сохранить ящик");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Агент не подключён"));
    expect(screen.queryByRole("status")).toBeNull();
    expect(field("Email")).toBe("me@gmail.com");
  });

  it("lists each mailbox with its detail and status, and tests or removes it by id", () => {
    const { handlers } = show([
      account({ id: "m1", kind: "mail", label: "Личная", status: "error", detail: "auth failed" }),
      account({ id: "m2", kind: "mail", label: "Рабочая", status: "connected" }),
      account({ id: "t1", kind: "telegram" }),
    ]);
    expect(screen.getByRole("tab", { name: "Почта (2)" })).toBeTruthy();
    expect(screen.getByText("auth failed")).toBeTruthy();
    expect([...document.querySelectorAll(".zun-ps-badge")].map((node) => [node.className, node.textContent])).toEqual([
      ["zun-ps-badge tone-warn", "Ошибка"],
      ["zun-ps-badge tone-ok", "Подключён"],
    ]);
    fireEvent.click(screen.getAllByRole("button", { name: "Проверить связь" })[1]!);
    fireEvent.click(screen.getAllByRole("button", { name: "Удалить" })[0]!);
    expect(handlers.onTestMailAccount).toHaveBeenCalledWith("m2");
    expect(handlers.onRemoveAccount).toHaveBeenCalledWith("m1");
  });
});

it.each([
  ["connected", "Подключён", "tone-ok"],
  ["pending_qr", "Ожидает QR", "tone-accent"],
  ["pending_2fa", "Требуется 2FA", "tone-caution"],
  ["error", "Ошибка", "tone-warn"],
  ["disconnected", "Отключён", undefined],
  ["toString", "Отключён", undefined],
  [undefined, "Отключён", undefined],
])("status %j has the badge %j", (status, label, tone) => {
  expect(channelStatusBadge(status)).toEqual(tone ? { label, tone } : { label });
});

describe("telegram tab", () => {
  const openTab = () => fireEvent.click(screen.getByRole("tab", { name: "Telegram" }));

  it("offers to start a login without an account", () => {
    const { handlers } = show();
    openTab();
    expect(screen.getByText("Вход через Telegram Desktop в 1 клик или QR-код")).toBeTruthy();
    expect(document.querySelector(".zun-ps-badge")!.textContent).toBe("Отключён");
    expect(document.body.textContent).toContain(
      "Нажмите «Начать вход в Telegram», чтобы получить одноразовую ссылку tg://login?token=... и QR-код.",
    );
    click("Начать вход в Telegram");
    expect(handlers.onStartTelegramLogin).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a login link", { deepLink: "tg://login?token=abc_-", qrText: "tg://login?token=abc_-" }, true],
    ["a QR text that is no login link", { qrText: "https://example.org/qr" }, false],
    ["a QR text that is a login link", { deepLink: "https://bad.example", qrText: "tg://login?token=xyz=" }, true],
  ])("with %s shows the code and the matching buttons", (_, fields, openable) => {
    show([account({ id: "tg-1", kind: "telegram", status: "pending_qr", ...fields })]);
    openTab();
    expect(screen.getByRole("img", { name: "QR-код для входа в Telegram" }).closest(".zun-qr-wrap")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Открыть в Telegram Desktop" }) !== null).toBe(openable);
    expect(screen.getByRole("button", { name: "Обновить QR / ссылку" })).toBeTruthy();
    expect(document.querySelector(".zun-ps-badge")!.textContent).toBe("Ожидает QR");
  });

  it("asks the shell first, then opens the link itself without an opener", async () => {
    const shell = installFakeShell({ answers: { "plugin:shell|open": { error: "Command shell|open not allowed by ACL" } } });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const opened = vi.spyOn(window, "open").mockImplementation(() => {
      expect(shell.calls.map((call) => call.command)).toContain("plugin:shell|open");
      return null;
    });
    show([account({ id: "tg-1", kind: "telegram", status: "pending_qr", deepLink: "tg://login?token=abc" })]);
    openTab();
    click("Открыть в Telegram Desktop");
    // The shell's opener is a chunk loaded on first use, which can take a while on a busy machine.
    await waitFor(() => expect(opened).toHaveBeenCalledWith("tg://login?token=abc", "_blank", "noopener,noreferrer"), {
      timeout: 10_000,
    });
    expect(shell.calls).toContainEqual({ command: "plugin:shell|open", args: { path: "tg://login?token=abc" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says to scan the code when the page cannot open the link", async () => {
    vi.spyOn(window, "open").mockImplementation(() => {
      throw new Error("blocked");
    });
    show([account({ id: "tg-1", kind: "telegram", status: "pending_qr", deepLink: "tg://login?token=abc" })]);
    openTab();
    click("Открыть в Telegram Desktop");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(TELEGRAM_OPEN_FAILED));
  });

  it("takes the cloud password, sends it with the login id and empties the field", async () => {
    const { handlers } = show([account({ id: "login-7", kind: "telegram", status: "pending_2fa" })]);
    openTab();
    expect(screen.getByText(/двухэтапная аутентификация Telegram/)).toBeTruthy();
    const input = screen.getByLabelText("Облачный пароль 2FA") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(input.type).toBe("password");
    const submit = screen.getByRole("button", { name: "Подтвердить 2FA" }) as HTMLButtonElement;
    type("Облачный пароль 2FA", "   ");
    expect(submit.disabled).toBe(true);

    type("Облачный пароль 2FA", " cloud pass ");
    click("Показать пароль");
    expect((screen.getByLabelText("Облачный пароль 2FA") as HTMLInputElement).type).toBe("text");
    fireEvent.click(submit);
    await waitFor(() => expect(field("Облачный пароль 2FA")).toBe(""));
    expect(handlers.onSubmitTelegram2fa).toHaveBeenCalledWith("login-7", " cloud pass ");
  });

  it("keeps the cloud password and shows why when it could not be sent", async () => {
    const { handlers } = show([account({ id: "login-7", kind: "telegram", status: "pending_2fa" })]);
    handlers.onSubmitTelegram2fa.mockRejectedValue(new Error("Соединение с агентом не защищено: пароль не отправлен"));
    openTab();
    type("Облачный пароль 2FA", "pw");
    click("Подтвердить 2FA");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("пароль не отправлен"));
    expect(field("Облачный пароль 2FA")).toBe("pw");
  });

  it("shows a connected account and disconnects it", () => {
    const { handlers } = show([account({ id: "tg-main", kind: "telegram", label: "@me", status: "connected", detail: "ok" })]);
    openTab();
    expect(screen.getByText("@me").parentElement!.textContent).toBe("Аккаунт @me активен.");
    click("Отключить Telegram");
    expect(handlers.onRemoveAccount).toHaveBeenCalledWith("tg-main");
  });
});

describe("whatsapp tab", () => {
  const openTab = () => fireEvent.click(screen.getByRole("tab", { name: "WhatsApp" }));

  it("asks for a QR pairing and shows the code when it arrives", () => {
    const { handlers, rerender } = show();
    openTab();
    expect(screen.getByRole("tab", { name: "QR-код" }).getAttribute("aria-selected")).toBe("true");
    click("Запросить QR-код");
    expect(handlers.onStartWhatsAppQr).toHaveBeenCalledTimes(1);
    rerender({ accounts: [account({ id: "wa-login", kind: "whatsapp", status: "pending_qr", qrText: "2@abc,def" })] });
    expect(screen.getByRole("img", { name: "QR-код для входа в WhatsApp" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Обновить QR-код" })).toBeTruthy();
  });

  it("checks the phone, sends it normalised and clears the error on edit", () => {
    const { handlers } = show();
    openTab();
    fireEvent.click(screen.getByRole("tab", { name: "8-значный код по номеру" }));
    expect(field("Номер телефона WhatsApp")).toBe("+7");
    click("Получить 8-значный код");
    expect(screen.getByText("Введите номер в международном формате, например +7 999 123-45-67")).toBeTruthy();
    expect(handlers.onRequestWhatsAppCode).not.toHaveBeenCalled();

    type("Номер телефона WhatsApp", "8 (999) 123-45-67");
    expect(document.querySelector(".zun-ps-field-error")).toBeNull();
    click("Получить 8-значный код");
    expect(handlers.onRequestWhatsAppCode).toHaveBeenCalledWith("+79991234567");
  });

  it("moves to the code method when a pairing code arrives, and copies it with the dash", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const { rerender } = show();
    openTab();
    vi.useFakeTimers();
    rerender({ accounts: [account({ id: "wa-login", kind: "whatsapp", status: "pending_qr", code8: "abcd1234x" })] });
    expect(screen.getByRole("tab", { name: "8-значный код по номеру" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByLabelText("Код сопряжения WhatsApp").textContent).toBe("ABCD-1234");

    await act(async () => {
      click("Копировать");
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith("ABCD-1234");
    expect(screen.getByRole("button", { name: "Скопировано" })).toBeTruthy();
    await act(() => void vi.advanceTimersByTime(1_799));
    expect(screen.getByRole("button", { name: "Скопировано" })).toBeTruthy();
    await act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Копировать" })).toBeTruthy();
    vi.unstubAllGlobals();
  });

  it("shows a connected account and disconnects it", () => {
    const { handlers } = show([account({ id: "wa-1", kind: "whatsapp", label: "+7999", status: "connected" })]);
    openTab();
    expect(screen.queryByRole("tablist", { name: "Способ входа в WhatsApp" })).toBeNull();
    expect(screen.getByText("+7999").parentElement!.textContent).toBe("Аккаунт +7999 подключён.");
    click("Отключить WhatsApp");
    expect(handlers.onRemoveAccount).toHaveBeenCalledWith("wa-1");
  });
});

describe("requests that could not be handed over", () => {
  const offline = channelActions(() => undefined);
  const withMailbox = [account({ id: "m-1", kind: "mail", label: "a@b.ru" })];
  const waTab = () => fireEvent.click(screen.getByRole("tab", { name: "WhatsApp" }));

  it.each<[string, ChannelAccount[], () => void]>([
    ["a new approval mode", [], () => fireEvent.click(screen.getAllByRole("radio")[1]!)],
    ["a mailbox test", withMailbox, () => click("Проверить связь")],
    ["a mailbox removal", withMailbox, () => click("Удалить")],
    ["a Telegram login", [], () => (fireEvent.click(screen.getByRole("tab", { name: "Telegram" })), click("Начать вход в Telegram"))],
    ["a WhatsApp QR", [], () => (waTab(), click("Запросить QR-код"))],
  ])("say why for %s", async (_name, accounts, act) => {
    show(accounts, offline);
    act();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Агент не подключён"));
  });

  it("say why for a WhatsApp code, under the phone field", async () => {
    show([], offline);
    waTab();
    fireEvent.click(screen.getByRole("tab", { name: "8-значный код по номеру" }));
    type("Номер телефона WhatsApp", "+7 999 123-45-67");
    click("Получить 8-значный код");
    await waitFor(() => expect(document.querySelector(".zun-ps-field-error")?.textContent).toBe("Агент не подключён"));
  });
});
