// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { qrMatrix } from "../../core";
import { QrCodeView, qrPath } from "./QrCodeView";
import { decodeQrSvg } from "./qrSvgDecode.testSupport";

afterEach(cleanup);

describe("QrCodeView", () => {
  it.each([
    ["a desk-login link at L", "zun://desk-login?v=1&room=desk-abc&name=Linux+%C2%B7+Zun+Desktop", "L" as const, 4],
    ["Cyrillic text at M with a one-module quiet zone", "Вход в Telegram: tg://login?token=abc", "M" as const, 1],
  ])("draws %s that a reader decodes back", (_, value, level, quietZone) => {
    render(<QrCodeView value={value} level={level} quietZone={quietZone} size={210} ariaLabel="QR-код для входа" />);
    const image = screen.getByRole("img", { name: "QR-код для входа" });
    expect(image.tagName.toLowerCase()).toBe("svg");
    expect(image.getAttribute("width")).toBe("210");
    expect(image.getAttribute("viewBox")).toBe(`0 0 ${qrMatrix(value, level).length + 2 * quietZone} ${qrMatrix(value, level).length + 2 * quietZone}`);
    expect(decodeQrSvg(image)).toBe(value);
  });

  it("draws a full dark row as one rectangle and an all-light row as nothing", () => {
    const row = (dark: boolean) => Array.from({ length: 21 }, () => dark);
    expect(qrPath([row(false), row(true)], 4)).toBe("M4 5h21v1h-21z");
  });

  it.each([
    ["a value of spaces", "   ", "Пустые данные для QR-кода"],
    ["a value beyond version 12", "x".repeat(368), "QR payload exceeds version 12 capacity"],
  ])("shows the reason in a box of the requested size for %s", (_, value, text) => {
    render(<QrCodeView value={value} size={228} className="zun-qr" />);
    const box = screen.getByRole("img", { name: "QR-код" });
    expect(box.tagName.toLowerCase()).toBe("div");
    expect(box.textContent).toBe(text);
    expect(box.getAttribute("class")).toBe("zun-qr");
    expect(box.style.width).toBe("228px");
    expect(box.style.height).toBe("228px");
  });
});
