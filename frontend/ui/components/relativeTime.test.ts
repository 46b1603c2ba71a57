import { describe, expect, it } from "vitest";
import { formatRelativeTime } from "./relativeTime";

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe("formatRelativeTime", () => {
  // Local noon, so the date shown does not depend on the machine's time zone.
  const now = new Date(2025, 2, 15, 12, 0, 0).getTime();

  it.each<[string, number, string]>([
    ["just now", now - 5 * SECOND, "только что"],
    ["59 s ago is still just now", now - 59 * SECOND, "только что"],
    ["a time in the future", now + HOUR, "только что"],
    ["a minute", now - 60 * SECOND, "1 мин назад"],
    ["whole minutes, rounded down", now - (59 * MINUTE + 59 * SECOND), "59 мин назад"],
    ["an hour", now - HOUR, "1 ч назад"],
    ["two hours", now - 2 * HOUR, "2 ч назад"],
    ["a day", now - DAY, "1 дн назад"],
    ["two days", now - 2 * DAY, "2 дн назад"],
    ["six days and 23 hours", now - (7 * DAY - HOUR), "6 дн назад"],
    ["a week shows the date", now - 7 * DAY, "08.03.2025"],
    ["an old date keeps its year", new Date(2023, 0, 5, 12).getTime(), "05.01.2023"],
  ])("%s", (_name, t, expected) => {
    expect(formatRelativeTime(t, now)).toBe(expected);
  });

  it("shows nothing for an unknown time instead of throwing", () => {
    expect(formatRelativeTime(Number.NaN, now)).toBe("");
  });
});
