// One update check on the user's request, through the shell's updater. Outside
// the shell there is no updater and nothing is fetched.
import { APP_VERSION } from "../../core/catalogues";
import { cleanDisplayName, cutText } from "../components/DisplayName";
import { isDesktopShell } from "../hostBridge";
import { hostInvoke } from "../hostIpc";

export interface UpdateCheckResult {
  status: "available" | "up-to-date" | "error";
  version?: string;
  notes?: string;
  message: string;
}

/** What the updater answers when a newer version is offered; null when up to date. */
interface OfferedUpdate {
  version?: unknown;
  body?: unknown;
}

// What the server sends is shown, but never more than fits the card, and never
// able to turn the text around it (direction overrides, isolates) or to draw boxes.
export const VERSION_MAX_CHARS = 40;
export const NOTES_MAX_CHARS = 1_000;
const LINE_BREAKS = /\r\n|[\n\r\u0085\u2028\u2029]/;
const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";

function cleanNotes(notes: string): string {
  const lines = notes.split(LINE_BREAKS).map((line) => cleanDisplayName(line, Number.POSITIVE_INFINITY));
  return cutText(lines.join("\n").replace(/\n{3,}/g, "\n\n").trim(), NOTES_MAX_CHARS);
}

// The shell's failures are fixed English sentences; the person reads them in Russian.
const FAILURES: ReadonlyArray<readonly [RegExp, (match: RegExpMatchArray) => string]> = [
  [/^the update address must use https$/, () => "адрес сервера обновлений должен начинаться с https://"],
  [/^invalid update address$/, () => "неверный адрес сервера обновлений"],
  [/^the update server redirected to an address that is not https$/, () => "сервер обновлений перенаправил на адрес без https"],
  [/^the update server redirected too many times$/, () => "сервер обновлений перенаправляет слишком много раз"],
  [/^the update server did not answer in time$/, () => "сервер обновлений не ответил вовремя"],
  [/^the update manifest is too large$/, () => "ответ сервера обновлений слишком велик"],
  [/^the update server could not be reached$/, () => "нет связи с сервером обновлений"],
  [/^the update server's certificate is not trusted$/, () => "сертификат сервера обновлений не прошёл проверку"],
  [/^the update server's answer does not read$/, () => "ответ сервера обновлений не удалось прочитать"],
  [/^the update server answered with status (\d{3})$/, (match) => `сервер обновлений ответил кодом ${match[1]}`],
  [/^the update manifest has no package for /, () => "для этой системы обновления нет"],
  [/^the update manifest does not read$/, () => "манифест обновлений не удалось прочитать"],
];

function failureMessage(failure: unknown): string {
  // The bridge rejects with the core's error text as a plain string.
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  for (const [pattern, russian] of FAILURES) {
    const match = pattern.exec(text);
    if (match) return `Ошибка проверки обновлений: ${russian(match)}`;
  }
  return "Не удалось проверить обновления";
}

function upToDate(): UpdateCheckResult {
  return {
    status: "up-to-date",
    version: APP_VERSION,
    message: `У вас установлена последняя версия Zun Desktop (${APP_VERSION}).`,
  };
}

function fromAnswer(answer: unknown): UpdateCheckResult {
  if (answer === null || answer === undefined || typeof answer !== "object") return upToDate();
  const offered = answer as OfferedUpdate;
  const version = typeof offered.version === "string" ? cleanDisplayName(offered.version, VERSION_MAX_CHARS) : "";
  if (version === "") {
    return { status: "error", message: "Ошибка проверки обновлений: сервер обновлений не указал версию" };
  }
  const result: UpdateCheckResult = {
    status: "available",
    version,
    message: `Доступно обновление Zun Desktop ${FIRST_STRONG_ISOLATE}${version}${POP_DIRECTIONAL_ISOLATE}.`,
  };
  const notes = typeof offered.body === "string" ? cleanNotes(offered.body) : "";
  if (notes !== "") result.notes = notes;
  return result;
}

export async function checkForUpdates(): Promise<UpdateCheckResult> {
  if (!isDesktopShell()) {
    return {
      status: "up-to-date",
      version: APP_VERSION,
      message: `Установлена актуальная версия ${APP_VERSION} (проверка через плагин обновлений работает в настольной сборке).`,
    };
  }
  try {
    return fromAnswer(await hostInvoke("plugin:updater|check"));
  } catch (failure) {
    return { status: "error", message: failureMessage(failure) };
  }
}
