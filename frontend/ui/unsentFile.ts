// How a file that did not reach the agent is named to the person: always in
// Russian and always with the file's name, whatever layer gave up on it.
import { errorMessage, readableError } from "./errorText";

export function fileGoneText(name: string): string {
  return `Файл «${name}» больше недоступен`;
}

// Why a picked file could not be attached, by the system's name of the reason.
const UNATTACHED_REASONS: Readonly<Record<string, string>> = {
  EMFILE: "открыто слишком много файлов",
  ENFILE: "в системе открыто слишком много файлов",
  ENOENT: "файла больше нет",
  EACCES: "нет прав на чтение",
  EPERM: "нет прав на чтение",
  EISDIR: "это папка, а не файл",
  EILSEQ: "имя файла не в кодировке UTF-8",
  ELOOP: "путь к нему ведёт через символьную ссылку",
  EINVAL: "это не обычный файл",
};

/** Why a file picked to attach was not attached, in the person's words. */
export function unattachedReason(code: string | undefined, error: string): string {
  return (code !== undefined ? UNATTACHED_REASONS[code] : undefined) ?? readableError(error);
}

// The connection's upload failures a person may meet; the agent's refusal
// carries its own words, so it is told apart by its code.
const REASONS: Readonly<Record<string, string>> = {
  bad_upload: "агент не принял его",
  upload_timeout: "агент не ответил вовремя",
  upload_disconnected: "связь с агентом прервалась",
  upload_stalled: "агент перестал принимать данные",
  disconnected: "агент отключён",
  not_connected: "агент не подключён",
  file_too_large: "файл больше 2 ГиБ",
  LIVE_BULK_OVERFLOW: "идёт живой разговор",
};

function codeOf(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : errorMessage(error).trim();
}

/** Why the file `name` was not sent, for a failure other than the file itself going away. */
export function unsentFileText(name: string, error: unknown): string {
  const reason = REASONS[codeOf(error)];
  if (reason !== undefined) return `Файл «${name}» не отправлен: ${reason}`;
  return `Файл «${name}» не отправлен (${readableError(errorMessage(error))})`;
}
