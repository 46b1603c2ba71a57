// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { EMPTY_QR_TEXT, QrCodeView, qrPath } from "./QrCodeView";
import { decodeQrSvg } from "./qrSvgDecode.testSupport";

afterEach(cleanup);

describe("qrPath", () => {
  const T = true;
  const F = false;
  it.each([
    ["no dark module", [[F, F], [F, F]], 0, ""],
    ["one run per stretch of dark modules", [[F, F, F], [T, T, F], [T, F, T]], 0, "M0 1h2v1h-2zM0 2h1v1h-1zM2 2h1v1h-1z"],
    ["a full row as one rectangle, shifted by the quiet zone", [Array(21).fill(T)], 4, "M4 4h21v1h-21z"],
  ])("%s", (_, matrix, quietZone, path) => {
    expect(qrPath(matrix as boolean[][], quietZone)).toBe(path);
  });
});

describe("QrCodeView", () => {
  it("draws a code that a reader decodes, named and sized as asked", () => {
    const value = "tg://login?token=AbC_-123==";
    render(<QrCodeView value={value} size={210} level="M" ariaLabel="QR-код для входа в Telegram" className="qr" />);
    const svg = screen.getByRole("img", { name: "QR-код для входа в Telegram" });
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("class")]).toEqual(["210", "210", "qr"]);
    expect(svg.querySelector("rect")!.getAttribute("fill")).toBe("#FFFFFF");
    expect(svg.querySelector("path")!.getAttribute("fill")).toBe("#0B0B0F");
    expect(decodeQrSvg(svg)).toBe(value);
  });

  it("sizes the view box by the symbol and the quiet zone", () => {
    render(<QrCodeView value="short" quietZone={2} />);
    const svg = screen.getByRole("img", { name: "QR-код" });
    expect([svg.getAttribute("width"), svg.getAttribute("viewBox")]).toEqual(["224", "0 0 25 25"]);
  });

  it.each([
    ["a blank value", "   ", EMPTY_QR_TEXT],
    ["a value beyond the largest symbol", "x".repeat(368), "QR payload exceeds version 12 capacity"],
  ])("shows %s as a message box of the same size", (_, value, message) => {
    render(<QrCodeView value={value} size={180} ariaLabel="Код" />);
    const box = screen.getByRole("img", { name: "Код" });
    expect(box.tagName).toBe("DIV");
    expect(box.textContent).toBe(message);
    expect([box.style.width, box.style.height]).toEqual(["180px", "180px"]);
  });
});
