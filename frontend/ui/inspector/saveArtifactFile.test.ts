// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatInspectorDate } from "./format";
import { proposedFileName, saveArtifactFile } from "./saveArtifactFile";

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the name a save proposes", () => {
  it.each([
    ["../../.bashrc", "bashrc"],
    [".profile", "profile"],
    ["a/..hidden.txt", "hidden.txt"],
    ["reports/q1/отчёт.v2.pdf", "отчёт.v2.pdf"],
    ["folder/", "folder"],
    ["...", "файл"],
    ["a/..", "файл"],
    ["", "файл"],
    // Names that would read otherwise: "отчётexe.txt", "invoiceexe.pdf".
    ["отчёт\u202etxt.exe", "отчётtxt.exe"],
    ["invoice\u2067fdp.exe\u2069", "invoicefdp.exe"],
    ["\u202e.profile", "profile"],
    ["a\u202ab\u202bc\u202cd\u202de\u2066f\u2068g\u200eh\u200fi\u061cj.txt", "abcdefghij.txt"],
  ])("%s proposes %s", (name, proposed) => {
    expect(proposedFileName(name)).toBe(proposed);
  });
});

describe("saveArtifactFile outside the desktop shell", () => {
  function watchDownloads() {
    const blobs: Blob[] = [];
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return `blob:test/${blobs.length}`;
    });
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: this.isConnected });
    });
    return { blobs, clicked, revoke };
  }

  it.each<[string, string, string | undefined, string, string]>([
    ["text with its media type", "a,b\n1,2", "text/csv", "text/csv", "a,b\n1,2"],
    ["text without a media type", "print(1)", undefined, "text/plain;charset=utf-8", "print(1)"],
    ["a data address as its bytes", "data:image/png;base64,aGVsbG8=", "image/png", "image/png", "hello"],
  ])("offers %s as a download", async (_name, content, mime, type, text) => {
    const { blobs, clicked, revoke } = watchDownloads();
    expect(await saveArtifactFile("out.bin", content, mime)).toEqual({ saved: true, path: "out.bin" });
    expect(blobs).toHaveLength(1);
    expect(blobs[0]!.type).toBe(type);
    expect(await blobs[0]!.text()).toBe(text);
    expect(clicked).toEqual([{ href: "blob:test/1", download: "out.bin", attached: true }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(revoke).toHaveBeenCalledWith("blob:test/1");
  });

  it("fails with the reason instead of saving a broken data address", async () => {
    const { clicked } = watchDownloads();
    await expect(saveArtifactFile("x.png", "data:image/png;base64,@@", "image/png")).rejects.toThrow("Файл недоступен");
    expect(clicked).toEqual([]);
  });

  it("is not saved where object addresses are missing", async () => {
    vi.stubGlobal("URL", { ...URL, createObjectURL: undefined });
    expect(await saveArtifactFile("a.txt", "x")).toEqual({ saved: false, path: null });
  });
});

describe("formatInspectorDate", () => {
  it.each<[number | undefined | null, string]>([
    [undefined, "—"],
    [null, "—"],
    [0, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("%s reads as a dash", (ms, text) => {
    expect(formatInspectorDate(ms)).toBe(text);
  });

  it("shows day, month, hours and minutes with two digits each", () => {
    const ms = new Date(2026, 2, 5, 7, 4).getTime();
    expect(formatInspectorDate(ms)).toBe("05.03, 07:04");
  });
});
