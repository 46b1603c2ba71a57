// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64, createMemoryPlatformPorts } from "../../core";
import type { SessionFile } from "../inspector/artifacts";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { INCOMPLETE_FILE, saveSessionFile, sessionFileSaver, type FileDownloader } from "./saveSessionFile";

const FILE: SessionFile = { id: "f1", name: "отчёт.bin", mime: "application/octet-stream", sizeBytes: 0, direction: "in", createdAt: 0 };
// A downloaded file of two bytes, read in one piece.
const readChunk = async () => ({ dataBase64: "AQI=", bytesRead: 2, eof: true, totalSize: 2 });
const downloaded = (path = "zun-archive/dev/f1"): FileDownloader => ({ requestFile: vi.fn(async () => path) });

afterEach(() => removeFakeShell());

describe("saving a session file", () => {
  it("saves the downloaded bytes exactly, read across a piece boundary", async () => {
    const ports = createMemoryPlatformPorts();
    const bytes = Uint8Array.from({ length: 196_608 + 5 }, (_, i) => (i * 31 + 7) & 0xff);
    await ports.files.writeChunk("zun-archive/dev/f1", 0, bytesToBase64(bytes), true);
    const reader = vi.fn(ports.files.readChunk);
    const invoke = vi.fn(async () => "/home/user/отчёт.bin");
    const connection = downloaded();

    expect(await saveSessionFile(connection, FILE, { readChunk: reader, invoke })).toBe(true);
    expect(connection.requestFile).toHaveBeenCalledWith("f1");
    expect(reader.mock.calls.map((call) => [call[1], call[2]])).toEqual([
      [0, 196_608],
      [196_608, 196_608],
    ]);
    expect(invoke).toHaveBeenCalledWith("save_artifact_file", { defaultName: "отчёт.bin", contentBase64: bytesToBase64(bytes) });
  });

  it("answers false when the save dialog was cancelled", async () => {
    expect(await saveSessionFile(downloaded(), FILE, { readChunk, invoke: async () => null })).toBe(false);
  });

  it.each<[string, () => Promise<boolean>, string]>([
    ["no connection", () => saveSessionFile(undefined, FILE), "Агент не подключён"],
    [
      "a download that fails",
      () => saveSessionFile({ requestFile: () => Promise.reject(new Error("integrity")) }, FILE),
      "integrity",
    ],
    [
      "an empty piece before the end",
      () =>
        saveSessionFile(downloaded(), FILE, {
          readChunk: async (_, offset) =>
            offset === 0 ? { dataBase64: "AQI=", bytesRead: 2, eof: false, totalSize: 9 } : { dataBase64: "", bytesRead: 0, eof: false, totalSize: 9 },
          invoke: async () => "/never",
        }),
      INCOMPLETE_FILE,
    ],
  ])("fails with its reason: %s", async (_, save, reason) => {
    await expect(save()).rejects.toThrow(reason);
  });

  it("lets a failing save command reach the caller", async () => {
    installFakeShell({ answers: { save_artifact_file: { error: "Не удалось записать файл" } } });
    await expect(saveSessionFile(downloaded(), FILE, { readChunk })).rejects.toBe("Не удалось записать файл");
  });
});

describe("the inspector's save", () => {
  it("shows a failure's reason in the banner and rejects with it", async () => {
    installFakeShell({ answers: { save_artifact_file: { error: "Не удалось записать файл" } } });
    const banners: string[] = [];
    const save = sessionFileSaver(() => downloaded(), (text) => banners.push(text), { readChunk });
    await expect(save(FILE)).rejects.toThrow("Не удалось записать файл");
    const offline = sessionFileSaver(() => undefined, (text) => banners.push(text));
    await expect(offline(FILE)).rejects.toThrow("Агент не подключён");
    expect(banners).toEqual(["Не удалось записать файл", "Агент не подключён"]);
  });

  it("a cancelled dialog shows nothing", async () => {
    const banners: string[] = [];
    const save = sessionFileSaver(() => downloaded(), (text) => banners.push(text), { readChunk, invoke: async () => null });
    expect(await save(FILE)).toBe(false);
    expect(banners).toEqual([]);
  });
});
