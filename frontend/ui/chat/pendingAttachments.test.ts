import { describe, expect, it } from "vitest";
import type { ScreenshotResult } from "../../core";
import {
  detectFileKind,
  droppedFiles,
  resolveFileDrop,
  screenshotAttachment,
  screenshotFailureText,
  toPendingAttachments,
  type DroppedFile,
} from "./pendingAttachments";

describe("detectFileKind", () => {
  it.each([
    ["photo.PNG", "", "image"],
    ["noext", "IMAGE/JPEG", "image"],
    // The type wins over the extension, and the kinds are tried in order.
    ["song.mp3", "image/png", "image"],
    ["vector.svg", "text/html", "image"],
    ["voice.webm", "", "audio"],
    ["note", "audio/ogg", "audio"],
    ["report.pdf", "application/pdf", "pdf"],
    ["report", "application/pdf", "pdf"],
    ["page.HTM", "", "html"],
    ["page", "text/html", "html"],
    ["main.rs", "", "code"],
    ["notes.md", "text/markdown", "code"],
    ["bundle", "application/x-javascript", "code"],
    ["types", "application/typescript", "code"],
    ["archive.tar.gz", "application/gzip", "file"],
    ["README", "", "file"],
    // A name without a dot is its own extension.
    ["png", "", "image"],
    ["pdf", "", "pdf"],
    ["", "", "file"],
  ])("%j of type %j is %s", (name, mime, kind) => {
    expect(detectFileKind(name, mime)).toBe(kind);
  });
});

describe("toPendingAttachments", () => {
  it("names a pasted picture and keeps each file with its own id", () => {
    const pasted = new File([new Uint8Array([1, 2, 3])], "", { type: "image/png" });
    const picked = new File(["fn main() {}"], "main.rs");
    const [shot, code] = toPendingAttachments([pasted, picked], 1700);

    expect(shot).toMatchObject({ id: "att-1700-0-", name: "screenshot-1700.png", mime: "image/png", sizeBytes: 3, kind: "image" });
    expect(shot?.file).toBe(pasted);
    expect(shot?.previewUrl).toMatch(/^blob:/);

    expect(code).toMatchObject({ id: "att-1700-1-main.rs", name: "main.rs", mime: "application/octet-stream", sizeBytes: 12, kind: "code" });
    expect(code?.file).toBe(picked);
    expect(code?.previewUrl).toBeUndefined();
  });
});

function fakeTransfer(files: File[]): DataTransfer {
  return { files } as unknown as DataTransfer;
}

describe("droppedFiles", () => {
  it("describes every file of a transfer in order and nothing without files", () => {
    const bare = new File(["x"], "");
    const picture = new File(["p"], "cat.gif", { type: "image/gif" });
    const described = droppedFiles(fakeTransfer([bare, picture]));
    expect(described.map(({ name, mime, sizeBytes }) => ({ name, mime, sizeBytes }))).toEqual([
      { name: "file", mime: "application/octet-stream", sizeBytes: 1 },
      { name: "cat.gif", mime: "image/gif", sizeBytes: 1 },
    ]);
    expect(described[0]?.previewUrl).toBeUndefined();
    expect(described[1]?.previewUrl).toMatch(/^blob:/);
    expect(described[1]?.file).toBe(picture);

    expect(droppedFiles(fakeTransfer([]))).toEqual([]);
    expect(droppedFiles(null)).toEqual([]);
  });
});

describe("resolveFileDrop", () => {
  const pdf = new File(["%PDF"], "notes.pdf", { type: "application/pdf" });
  const bare = new File(["?"], "blob");
  const files: DroppedFile[] = droppedFiles(fakeTransfer([pdf, bare]));

  it.each([
    ["agent-rail", "b", "a", "b", true],
    ["agent-rail", "a", "a", "a", false],
    ["agent-rail", null, "a", "a", false],
    ["chat-area", "b", "a", "a", false],
    ["chat-area", null, "a", "a", false],
  ] as const)("zone %s under %j with %j active goes to %j (switch %j)", (zone, under, active, target, switches) => {
    const resolved = resolveFileDrop(zone, under, active, files, 42);
    expect(resolved.targetAgentId).toBe(target);
    expect(resolved.shouldSwitchAgent).toBe(switches);
  });

  it("keeps each dropped file so that it is sent inline", () => {
    const [first, second] = resolveFileDrop("chat-area", null, "a", files, 42).attachments;
    expect(first).toMatchObject({ id: expect.stringMatching(/^drop-42-0-notes\.pdf(-\d+)?$/), name: "notes.pdf", mime: "application/pdf", kind: "pdf", sizeBytes: 4 });
    expect(first?.file).toBe(pdf);
    expect(second).toMatchObject({ id: expect.stringMatching(/^drop-42-1-blob(-\d+)?$/), kind: "file", mime: "application/octet-stream" });
  });
});

describe("screen capture results", () => {
  const at = new Date(2026, 0, 2, 9, 5, 7);
  const captured: ScreenshotResult = {
    ok: true,
    path: "/tmp/.tmpAbc123.png",
    width: 10,
    height: 10,
    sizeBytes: 512,
    sha256: "ab".repeat(32),
    mime: "image/png",
    base64Preview: "iVBORw0KGgo=",
  };

  it("attaches a capture with its thumbnail and kept file", () => {
    expect(screenshotAttachment(captured, at)).toEqual({
      id: expect.stringMatching(new RegExp(`^shot-${at.getTime()}(-\\d+)?$`)),
      name: "Скриншот 09:05:07.png",
      mime: "image/png",
      sizeBytes: 512,
      sha256: "ab".repeat(32),
      localPath: "/tmp/.tmpAbc123.png",
      previewUrl: "data:image/png;base64,iVBORw0KGgo=",
      kind: "image",
    });
  });

  it("gives two captures of the same millisecond different ids", () => {
    const same = new Date(2026, 0, 2, 9, 5, 8);
    const ids = [screenshotAttachment(captured, same)?.id, screenshotAttachment(captured, same)?.id];
    expect(new Set(ids).size).toBe(2);
  });

  it.each([
    ["a path without a thumbnail", { ...captured, base64Preview: "" }, { localPath: "/tmp/.tmpAbc123.png", previewUrl: undefined }],
    ["a thumbnail without a path", { ...captured, path: "", mime: "", sizeBytes: 0 }, { localPath: undefined, previewUrl: "data:image/png;base64,iVBORw0KGgo=", mime: "image/png", sizeBytes: 0 }],
  ])("attaches %s", (_label, result, expected) => {
    expect(screenshotAttachment(result as ScreenshotResult, at)).toMatchObject(expected);
  });

  it.each([
    ["nothing to attach", { ...captured, path: "", base64Preview: "" }, null],
    ["a cancelled selection", { ok: false, cancelled: true }, null],
    ["a failure", { ok: false, error: "Не найден инструмент захвата" }, "Не найден инструмент захвата"],
  ])("gives no attachment for %s and a notice only for a failure", (_label, result, notice) => {
    expect(screenshotAttachment(result as ScreenshotResult, at)).toBeNull();
    expect(screenshotFailureText(result as ScreenshotResult)).toBe(notice);
  });
});
