// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../../testing/fakeShell";
import { checkForUpdates, NOTES_MAX_CHARS, VERSION_MAX_CHARS, type UpdateCheckResult } from "./updateCheck";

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
      { status: "available", version: "1.2.0", notes: "Исправления", message: "Доступно обновление Zun Desktop \u20681.2.0\u2069." },
    ],
    [
      "an update without notes",
      { result: { available: true, version: "1.2.0", body: null } },
      { status: "available", version: "1.2.0", message: "Доступно обновление Zun Desktop \u20681.2.0\u2069." },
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

  it("shows what the server sends isolated from the sentence around it, without overrides and cut", async () => {
    const version = `1.2.0\u202e${"9".repeat(200)}\u2069`;
    const notes = `Строка\u202eодна\r\n\n\n\nСтрока две\u0007 ${"ж".repeat(200_000)}`;
    installFakeShell({ answers: { "plugin:updater|check": { result: { available: true, version, body: notes } } } });
    const result = await checkForUpdates();
    const shown = `1.2.0${"9".repeat(VERSION_MAX_CHARS - 5)}…`;
    expect(result.version).toBe(shown);
    // The only isolate in the sentence is the one around the version, so nothing from the server can close it.
    expect(result.message).toBe(`Доступно обновление Zun Desktop \u2068${shown}\u2069.`);
    expect(result.notes).toBe(`Строкаодна\n\nСтрока две ${"ж".repeat(NOTES_MAX_CHARS - "Строкаодна\n\nСтрока две ".length)}…`);
  });

  it.each([
    ["the update address must use https", "адрес сервера обновлений должен начинаться с https://"],
    ["the update server redirected to an address that is not https", "сервер обновлений перенаправил на адрес без https"],
    ["the update server did not answer in time", "сервер обновлений не ответил вовремя"],
    ["the update manifest is too large", "ответ сервера обновлений слишком велик"],
    ["the update server could not be reached", "нет связи с сервером обновлений"],
    ["the update server's certificate is not trusted", "сертификат сервера обновлений не прошёл проверку"],
    ["the update server answered with status 503", "сервер обновлений ответил кодом 503"],
    ["the update manifest has no package for linux-x86_64", "для этой системы обновления нет"],
    ["the update manifest does not read", "манифест обновлений не удалось прочитать"],
  ])("tells the shell's failure %j in Russian", async (failure, russian) => {
    installFakeShell({ answers: { "plugin:updater|check": { error: failure } } });
    expect(await checkForUpdates()).toEqual({ status: "error", message: `Ошибка проверки обновлений: ${russian}` });
  });

  it("says only that the check failed when the failure is none of the shell's own", async () => {
    installFakeShell({ answers: { "plugin:updater|check": { error: "Error resolving “updates.example”: Name or service not known" } } });
    expect(await checkForUpdates()).toEqual({ status: "error", message: "Не удалось проверить обновления" });
  });
});
