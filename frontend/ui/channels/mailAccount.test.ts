import { describe, expect, it } from "vitest";
import {
  EMAIL_PATTERN,
  EMPTY_MAIL_FORM,
  MAIL_ERRORS,
  MAIL_HOST_PATTERN,
  mailPresetFor,
  mailSaveFields,
  parsePort,
  validateMailAccount,
  type MailAccountInput,
} from "./mailAccount";

describe("mailPresetFor", () => {
  it.each([
    ["user@gmail.com", "imap.gmail.com", 993, 465],
    ["  User@YANDEX.RU ", "imap.yandex.ru", 993, 465],
    ["user@ya.ru", "imap.yandex.ru", 993, 465],
    ["user@mail.ru", "imap.mail.ru", 993, 465],
    ["user@icloud.com", "imap.mail.me.com", 993, 587],
    ["user@outlook.com", "outlook.office365.com", 993, 587],
    ["a@b@gmail.com", "imap.gmail.com", 993, 465],
  ])("%j takes the provider's servers", (email, imapHost, imapPort, smtpPort) => {
    expect(mailPresetFor(email)).toMatchObject({ imapHost, imapPort, smtpPort });
  });

  it.each(["@gmail.com", "user@gmail.com@", "user@example.org", "gmail.com", "user@constructor", "user@__proto__", ""])(
    "%j has no preset",
    (email) => {
      expect(mailPresetFor(email)).toBeUndefined();
    },
  );
});

describe("host and address patterns", () => {
  const label63 = "a".repeat(63);
  it.each([
    ["imap.yandex.ru", true],
    ["localhost", true],
    ["999.1.1.1", true],
    ["10.0.0.1", true],
    ["my-host.example.com", true],
    [`${label63}.com`, true],
    ["mail.example.c", false],
    ["-mail.example.com", false],
    ["mail-.example.com", false],
    [`${"a".repeat(64)}.com`, false],
    [`${"abcdefghi.".repeat(25)}abc`, true], // 253 characters
    [`${"abcdefghi.".repeat(25)}abcd`, false], // 254
    ["1.2.3", false],
    ["1234.1.1.1", false],
    ["example", false],
    ["exa mple.com", false],
    ["LOCALHOST", false],
  ])("host %j passes: %s", (host, passes) => {
    expect(MAIL_HOST_PATTERN.test(host)).toBe(passes);
  });

  it.each([
    ["user@example.com", true],
    ["u@e.co", true],
    ["user@example.c", false],
    ["user@example", false],
    ["us er@example.com", false],
    ["@example.com", false],
    ["a@b@c.com", false],
  ])("address %j passes: %s", (email, passes) => {
    expect(EMAIL_PATTERN.test(email)).toBe(passes);
  });
});

describe("parsePort", () => {
  it.each([
    [" 993 ", 993],
    ["1", 1],
    ["65535", 65535],
    [465, 465],
    ["0", undefined],
    ["65536", undefined],
    ["99a", undefined],
    ["", undefined],
    ["9 93", undefined],
    ["+993", undefined],
    ["993.0", undefined],
    [993.5, undefined],
    [0, undefined],
    [Number.NaN, undefined],
    [null, undefined],
  ])("%j gives %j", (value, port) => {
    expect(parsePort(value)).toBe(port);
  });
});

describe("validateMailAccount", () => {
  const good: MailAccountInput = {
    email: " user@yandex.ru ",
    label: "",
    imapHost: " imap.yandex.ru",
    imapPort: " 993 ",
    smtpHost: "smtp.yandex.ru ",
    smtpPort: "465",
    appPassword: "  abcd  ",
  };

  it("normalises a good account and saves it under its address when the label is empty", () => {
    const result = validateMailAccount(good);
    expect(result).toEqual({
      valid: true,
      errors: {},
      account: {
        email: "user@yandex.ru",
        label: "user@yandex.ru",
        imapHost: "imap.yandex.ru",
        imapPort: 993,
        smtpHost: "smtp.yandex.ru",
        smtpPort: 465,
        appPassword: "abcd",
      },
    });
    expect(validateMailAccount({ ...good, label: "  Рабочая " })).toMatchObject({ account: { label: "Рабочая" } });
  });

  it("reports every failing field at once, and only those", () => {
    expect(validateMailAccount(EMPTY_MAIL_FORM)).toEqual({
      valid: false,
      errors: {
        email: MAIL_ERRORS.email,
        imapHost: MAIL_ERRORS.imapHost,
        smtpHost: MAIL_ERRORS.smtpHost,
        appPassword: MAIL_ERRORS.appPassword,
      },
    });
    expect(
      validateMailAccount({ ...good, imapPort: "0", smtpPort: "99a", appPassword: " abc " }),
    ).toEqual({
      valid: false,
      errors: {
        imapPort: "Порт IMAP должен быть от 1 до 65535",
        smtpPort: "Порт SMTP должен быть от 1 до 65535",
        appPassword: "Введите пароль приложения (минимум 4 символа)",
      },
    });
  });

  it("turns a checked account into the agent's save frame members", () => {
    const result = validateMailAccount(good);
    if (!result.valid) throw new Error("expected a valid account");
    expect(mailSaveFields(result.account)).toEqual({
      provider: "custom",
      label: "user@yandex.ru",
      email: "user@yandex.ru",
      password: "abcd",
      imap_host: "imap.yandex.ru",
      imap_port: 993,
      smtp_host: "smtp.yandex.ru",
      smtp_port: 465,
    });
  });
});
