import { afterEach, describe, expect, it, vi } from "vitest";
import {
  biometricMethodLabel,
  formatCountdown,
  formatTransferCode,
  formatWhatsAppCode,
  isTelegramLoginLink,
  normalizePhone,
} from "./inputFormat";

describe("formatTransferCode", () => {
  it.each([
    ["abcd", "ABCD"],
    ["abcde", "ABCD-E"],
    ["ab cd-ef gh jk", "ABCD-EFGH"],
    ["o0i1lABC", "ABC"],
    ["ABCD-EFGH", "ABCD-EFGH"],
    ["", ""],
  ])("%j shows %j", (typed, shown) => {
    expect(formatTransferCode(typed)).toBe(shown);
  });
});

describe("formatWhatsAppCode", () => {
  it.each([
    ["abcd1234x", "ABCD-1234"],
    ["abcd", "ABCD"],
    ["ab-cd 12_34", "ABCD-1234"],
    ["abcde", "ABCD-E"],
    ["жabcdё", "ABCD"],
    ["", ""],
  ])("%j shows %j", (code, shown) => {
    expect(formatWhatsAppCode(code)).toBe(shown);
  });
});

describe("formatCountdown", () => {
  it.each([
    [120_000, "2:00"],
    [59_001, "1:00"],
    [61_000, "1:01"],
    [1, "0:01"],
    [0, "0:00"],
    [-5_000, "0:00"],
    [Number.NaN, "0:00"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });
});

describe("normalizePhone", () => {
  const error = "Введите номер в международном формате, например +7 999 123-45-67";
  it.each([
    ["+7 999 123-45-67", { valid: true, normalized: "+79991234567" }],
    ["8 (999) 123-45-67", { valid: true, normalized: "+79991234567" }],
    ["81234567890123", { valid: true, normalized: "+81234567890123" }],
    ["999 123 45", { valid: false, normalized: "", error }],
    ["1234567890123456", { valid: false, normalized: "", error }],
  ])("%j", (text, expected) => {
    expect(normalizePhone(text)).toEqual(expected);
  });
});

describe("biometricMethodLabel", () => {
  afterEach(() => vi.unstubAllGlobals());
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Touch ID (macOS)"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows Hello"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Системная аутентификация Polkit"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "Touch ID / Windows Hello / Polkit"],
  ])("%s", (userAgent, label) => {
    vi.stubGlobal("navigator", { userAgent });
    expect(biometricMethodLabel()).toBe(label);
  });

  it("names all three without a navigator", () => {
    vi.stubGlobal("navigator", undefined);
    expect(biometricMethodLabel()).toBe("Touch ID / Windows Hello / Polkit");
  });
});

it.each([
  ["tg://login?token=AbC_-9", true],
  ["tg://login?token=AbC==", true],
  ["tg://login?token=AbC===", false],
  ["tg://login?token=", false],
  ["tg://login?token=a b", false],
  [" tg://login?token=abc", false],
  [42, false],
])("isTelegramLoginLink(%j) is %s", (value, expected) => {
  expect(isTelegramLoginLink(value)).toBe(expected);
});
