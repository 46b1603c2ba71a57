// One update check on the user's request, through the shell's updater. Outside
// the shell there is no updater and nothing is fetched.
import { APP_VERSION } from "../../core/catalogues";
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

function failureMessage(failure: unknown): string {
  // The bridge rejects with the core's error text as a plain string.
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return text.trim() === "" ? "Не удалось проверить обновления" : `Ошибка проверки обновлений: ${text}`;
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
  if (typeof offered.version !== "string" || offered.version === "") {
    return { status: "error", message: failureMessage("сервер обновлений не указал версию") };
  }
  const result: UpdateCheckResult = {
    status: "available",
    version: offered.version,
    message: `Доступно обновление Zun Desktop ${offered.version}.`,
  };
  if (typeof offered.body === "string" && offered.body !== "") result.notes = offered.body;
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
