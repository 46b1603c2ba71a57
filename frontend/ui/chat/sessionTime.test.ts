import { describe, expect, it } from "vitest";
import { formatRelativeTime } from "./sessionTime";

describe("formatRelativeTime of the sessions sidebar", () => {
  const now = new Date(2026, 4, 20, 12, 0, 0).getTime();
  it.each<[string, number, string]>([
    ["a time in the future", now + 5_000, "только что"],
    ["59 seconds ago", now - 59_000, "только что"],
    ["one minute ago", now - 60_000, "1 мин"],
    ["59 minutes ago", now - 3_599_000, "59 мин"],
    ["two hours ago", now - 2 * 3_600_000, "2 ч"],
    ["23 hours ago", now - 86_399_000, "23 ч"],
    ["a day ago, as day and month", now - 86_400_000, "19.05"],
    ["last year, still day and month", new Date(2025, 11, 3).getTime(), "03.12"],
    ["an unknown time", Number.NaN, ""],
    ["no time at all (a session the agent never dated)", 0, ""],
  ])("%s", (_name, t, text) => {
    expect(formatRelativeTime(t, now)).toBe(text);
  });
});
