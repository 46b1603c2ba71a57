import { describe, expect, it } from "vitest";
import { spokenText } from "./spokenText";

describe("spokenText", () => {
  it.each([
    ["a heading and emphasis are their words", "## Итоги квартала\nВыручка **выросла** на *12%*", "Итоги квартала. Выручка выросла на 12%"],
    ["a link is its text", "Смотрите [панель](https://example.com/board?id=7).", "Смотрите панель."],
    ["inline code is its text", "Запустите `make build` ещё раз", "Запустите make build ещё раз"],
    ["a code block is «код» with its language", "Вот скрипт:\n```python\nprint('hi')\n```\nГотово", "Вот скрипт: код python. Готово"],
    ["a code block without a language", "```\nls -la\n```", "код"],
    ["list items are heard one by one", "- **первое**\n- второе", "первое. второе"],
    ["a quote is its words", "> важно: *не* удалять", "важно: не удалять"],
    ["a table is its cells row by row", "| Месяц | Сумма |\n|---|---|\n| май | **10** |", "Месяц, Сумма. май, 10"],
    ["plain text stays as it is, on one line", "да,\n  конечно", "да, конечно"],
    ["nothing to say", "  \n ", ""],
    ["underscore emphasis and strike-through are their words", "Собрал _отчёт_ и __таблицу__, ~~черновик~~ удалил", "Собрал отчёт и таблицу, черновик удалил"],
    ["an underscore inside a name is part of it", "файл my_report_v2.md и `_private_`", "файл my_report_v2.md и _private_"],
  ])("%s", (_case, markdown, said) => {
    expect(spokenText(markdown)).toBe(said);
  });
});
