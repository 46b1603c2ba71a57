// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../../testing/fakeShell";
import { checkForUpdates, type UpdateCheckResult } from "./updateCheck";

afterEach(() => removeFakeShell());

describe("checkForUpdates", () => {
  it("answers up to date outside the desktop shell without calling anything", async () => {
    const result = await checkForUpdates();
    expect(result.status).toBe("up-to-date");
    expect(result.version).toBe("1.0.0");
    expect(result.message.startsWith("Установлена актуальная версия 1.0.0 (")).toBe(true);
  });

  it.each<[string, FakeAnswer, UpdateCheckResult]>([
    [
      "nothing newer",
      { result: null },
      { status: "up-to-date", version: "1.0.0", message: "У вас установлена последняя версия Zun Desktop (1.0.0)." },
    ],
    [
      "an update with notes",
      { result: { available: true, version: "1.2.0", body: "Исправления", currentVersion: "1.0.0", date: null } },
      { status: "available", version: "1.2.0", notes: "Исправления", message: "Доступно обновление Zun Desktop 1.2.0." },
    ],
    [
      "an update without notes",
      { result: { available: true, version: "1.2.0", body: null } },
      { status: "available", version: "1.2.0", message: "Доступно обновление Zun Desktop 1.2.0." },
    ],
    [
      "a failure with a message",
      { error: "the update server answered with status 503" },
      { status: "error", message: "Ошибка проверки обновлений: the update server answered with status 503" },
    ],
    ["a failure without a message", { error: "" }, { status: "error", message: "Не удалось проверить обновления" }],
    [
      "an offer without a version, in Russian",
      { result: { available: true, body: "?" } },
      { status: "error", message: "Ошибка проверки обновлений: сервер обновлений не указал версию" },
    ],
  ])("in the shell: %s", async (_case, answer, expected) => {
    const shell = installFakeShell({ answers: { "plugin:updater|check": answer } });
    expect(await checkForUpdates()).toEqual(expected);
    expect(shell.calls.map((call) => call.command)).toEqual(["plugin:updater|check"]);
  });
});
