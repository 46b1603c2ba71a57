import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("what a person reads for a failure", () => {
  it.each<[string, unknown, string]>([
    ["an offline agent", new Error("not_connected"), "Агент не подключён"],
    ["a refused microphone", new Error("PERMISSION_DENIED"), "Нет доступа к микрофону"],
    ["the web view's refusal", "NotAllowedError", "Нет доступа к микрофону"],
    ["the web view found no microphone", "NotFoundError", "Микрофон не найден"],
    ["no microphone that fits", "OverconstrainedError", "Микрофон не найден"],
    ["the engine has no microphone", new Error("input device unavailable"), "Микрофон не найден"],
    ["the engine may not open it", new Error("cannot open input device hw:0,0: Permission denied"), "Нет доступа к микрофону"],
    ["the engine's device is gone", new Error("cannot open input device hw:1: No such file or directory"), "Микрофон не найден"],
    ["an unknown code keeps the code", new Error("LIVE_BULK_PAUSED"), "Ошибка: LIVE_BULK_PAUSED"],
    ["an unknown English text keeps the text", new Error("output device unavailable"), "Ошибка: output device unavailable"],
    ["a sentence of ours stays as it is", new Error("Вложение больше 16 МиБ: используйте нативный выбор файла"), "Вложение больше 16 МиБ: используйте нативный выбор файла"],
    ["a thrown text, not an error object", "agent_offline", "Ошибка: agent_offline"],
  ])("%s", (_case, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });

  it("never leads with the English word", () => {
    for (const failure of [new Error("x"), new TypeError("Failed to fetch"), "plain"]) expect(errorText(failure)).not.toMatch(/^Error/);
  });
});
