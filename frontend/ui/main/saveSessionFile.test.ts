// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64, createMemoryPlatformPorts } from "../../core";
import type { SessionFile } from "../inspector/artifacts";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { INCOMPLETE_FILE, saveSessionFile, type FileDownloader } from "./saveSessionFile";

const FILE: SessionFile = { id: "f1", name: "отчёт.bin", mime: "application/octet-stream", sizeBytes: 0, direction: "in", createdAt: 0 };
const downloaded = (path = "zun-archive/dev/f1"): FileDownloader => ({ requestFile: vi.fn(async () => path) });

afterEach(() => removeFakeShell());

describe("saving a session file", () => {
  it("saves the downloaded bytes exactly, read across a piece boundary", async () => {
    const ports = createMemoryPlatformPorts();
    const bytes = Uint8Array.from({ length: 196_608 + 5 }, (_, i) => (i * 31 + 7) & 0xff);
    await ports.files.writeChunk("zun-archive/dev/f1", 0, bytesToBase64(bytes), true);
    const readChunk = vi.fn(ports.files.readChunk);
    const invoke = vi.fn(async () => "/home/user/отчёт.bin");
    const connection = downloaded();

    expect(await saveSessionFile(connection, FILE, { readChunk, invoke })).toBe(true);
    expect(connection.requestFile).toHaveBeenCalledWith("f1");
    expect(readChunk.mock.calls.map((call) => [call[1], call[2]])).toEqual([
      [0, 196_608],
      [196_608, 196_608],
    ]);
    expect(invoke).toHaveBeenCalledWith("save_artifact_file", { defaultName: "отчёт.bin", contentBase64: bytesToBase64(bytes) });
  });

  it("answers false when the save dialog was cancelled", async () => {
    const readChunk = async () => ({ dataBase64: "AQI=", bytesRead: 2, eof: true, totalSize: 2 });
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
    const readChunk = async () => ({ dataBase64: "AQI=", bytesRead: 2, eof: true, totalSize: 2 });
    await expect(saveSessionFile(downloaded(), FILE, { readChunk })).rejects.toBe("Не удалось записать файл");
  });
});
