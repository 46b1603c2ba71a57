import { describe, expect, it } from "vitest";
import { formatBytes, formatDuration } from "./format";

describe("formatBytes", () => {
  it.each<[number, string]>([
    [Number.NaN, "0 Б"],
    [Number.POSITIVE_INFINITY, "0 Б"],
    [-1, "0 Б"],
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1024, "1.0 КБ"],
    [1536, "1.5 КБ"],
    [1024 * 1024 - 1, "1024.0 КБ"],
    [1024 * 1024, "1.0 МБ"],
    [16 * 1024 * 1024, "16.0 МБ"],
    [1024 ** 3, "1.00 ГБ"],
    [2.5 * 1024 ** 3, "2.50 ГБ"],
  ])("%d bytes read %s", (n, expected) => {
    expect(formatBytes(n)).toBe(expected);
  });
});

describe("formatDuration", () => {
  it.each<[number, string]>([
    [0, "0:00"],
    [-5, "0:00"],
    [Number.NaN, "0:00"],
    [9.9, "0:09"],
    [18, "0:18"],
    [75, "1:15"],
    [3600, "60:00"],
  ])("%d seconds read %s", (s, expected) => {
    expect(formatDuration(s)).toBe(expected);
  });
});
