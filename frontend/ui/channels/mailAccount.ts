// The add-mailbox form: provider presets by address domain, and the checks a
// new IMAP/SMTP account passes before anything is sent to the agent.

export interface MailAccountInput {
  email: string;
  label: string;
  imapHost: string;
  imapPort: string;
  smtpHost: string;
  smtpPort: string;
  appPassword: string;
}

export type MailField = keyof MailAccountInput;

export const EMPTY_MAIL_FORM: Readonly<MailAccountInput> = Object.freeze({
  email: "",
  label: "",
  imapHost: "",
  imapPort: "993",
  smtpHost: "",
  smtpPort: "465",
  appPassword: "",
});

export interface MailPreset {
  imapHost: string;
  imapPort: number;
  smtpHost: string;
  smtpPort: number;
}

function preset(imapHost: string, smtpHost: string, smtpPort: number): MailPreset {
  return Object.freeze({ imapHost, imapPort: 993, smtpHost, smtpPort });
}

const YANDEX = preset("imap.yandex.ru", "smtp.yandex.ru", 465);

/** Keyed by the lower-case address domain. Ports only: the agent host decides how each port is secured. */
export const MAIL_PRESETS: Readonly<Record<string, MailPreset>> = Object.freeze({
  "gmail.com": preset("imap.gmail.com", "smtp.gmail.com", 465),
  "yandex.ru": YANDEX,
  "ya.ru": YANDEX,
  "mail.ru": preset("imap.mail.ru", "smtp.mail.ru", 465),
  "icloud.com": preset("imap.mail.me.com", "smtp.mail.me.com", 587),
  "outlook.com": preset("outlook.office365.com", "smtp-mail.outlook.com", 587),
});

/** The quick buttons of the form, each named by the first part of its domain. */
export const QUICK_PRESET_DOMAINS: readonly string[] = Object.freeze(["gmail.com", "yandex.ru", "mail.ru", "icloud.com"]);

export const MAIL_PLACEHOLDERS = Object.freeze({
  email: "you@yandex.ru",
  imapHost: "imap.yandex.ru",
  smtpHost: "smtp.yandex.ru",
});

export function mailPresetFor(email: string): MailPreset | undefined {
  const address = email.trim().toLowerCase();
  const at = address.lastIndexOf("@");
  if (at <= 0 || at === address.length - 1) return undefined;
  const domain = address.slice(at + 1);
  // An own-property check, so a domain such as "constructor" finds nothing.
  return Object.hasOwn(MAIL_PRESETS, domain) ? MAIL_PRESETS[domain] : undefined;
}

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

export const MAIL_HOST_PATTERN =
  /^(?:(?=.{1,253}$)(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,}|\d{1,3}(?:\.\d{1,3}){3}|localhost)$/;

export function parsePort(value: unknown): number | undefined {
  let port: number;
  if (typeof value === "number") {
    port = value;
  } else if (typeof value === "string") {
    const text = value.trim();
    if (!/^[0-9]+$/.test(text)) return undefined;
    port = Number(text);
  } else {
    return undefined;
  }
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : undefined;
}

export interface NormalizedMailAccount {
  email: string;
  label: string;
  imapHost: string;
  imapPort: number;
  smtpHost: string;
  smtpPort: number;
  appPassword: string;
}

export type MailFieldErrors = Partial<Record<MailField, string>>;

export type MailValidation =
  | { valid: true; errors: MailFieldErrors; account: NormalizedMailAccount }
  | { valid: false; errors: MailFieldErrors };

export const MAIL_ERRORS = Object.freeze({
  email: "Введите корректный адрес электронной почты",
  imapHost: "Укажите корректный IMAP-хост",
  imapPort: "Порт IMAP должен быть от 1 до 65535",
  smtpHost: "Укажите корректный SMTP-хост",
  smtpPort: "Порт SMTP должен быть от 1 до 65535",
  appPassword: "Введите пароль приложения (минимум 4 символа)",
} satisfies MailFieldErrors);

function matches(pattern: RegExp, text: string): boolean {
  return text !== "" && pattern.test(text);
}

export function validateMailAccount(form: MailAccountInput): MailValidation {
  const email = form.email.trim();
  const imapHost = form.imapHost.trim();
  const smtpHost = form.smtpHost.trim();
  const imapPort = parsePort(form.imapPort);
  const smtpPort = parsePort(form.smtpPort);
  const appPassword = form.appPassword.trim();
  const errors: MailFieldErrors = {};
  if (!matches(EMAIL_PATTERN, email)) errors.email = MAIL_ERRORS.email;
  if (!matches(MAIL_HOST_PATTERN, imapHost)) errors.imapHost = MAIL_ERRORS.imapHost;
  if (imapPort === undefined) errors.imapPort = MAIL_ERRORS.imapPort;
  if (!matches(MAIL_HOST_PATTERN, smtpHost)) errors.smtpHost = MAIL_ERRORS.smtpHost;
  if (smtpPort === undefined) errors.smtpPort = MAIL_ERRORS.smtpPort;
  if (appPassword.length < 4) errors.appPassword = MAIL_ERRORS.appPassword;
  if (imapPort === undefined || smtpPort === undefined || Object.keys(errors).length > 0) {
    return { valid: false, errors };
  }
  const label = form.label.trim() || email;
  return { valid: true, errors, account: { email, label, imapHost, imapPort, smtpHost, smtpPort, appPassword } };
}

/** The members of the agent's "channel_mail_save" frame for a checked account. */
export function mailSaveFields(account: NormalizedMailAccount): Record<string, unknown> {
  return {
    provider: "custom",
    label: account.label,
    email: account.email,
    password: account.appPassword,
    imap_host: account.imapHost,
    imap_port: account.imapPort,
    smtp_host: account.smtpHost,
    smtp_port: account.smtpPort,
  };
}
