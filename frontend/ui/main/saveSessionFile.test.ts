import { describe, expect, it, vi } from "vitest";
import { bytesToBase64, createMemoryPlatformPorts } from "../../core";
import type { SessionFile } from "../inspector/artifacts";
import { INCOMPLETE_FILE, saveSessionFile, sessionFileSaver, type FileDownloader } from "./saveSessionFile";

const FILE: SessionFile = { id: "f1", name: "отчёт.bin", mime: "application/octet-stream", sizeBytes: 0, direction: "in", createdAt: 0 };
const SOURCE = "zun-archive/dev/f1";
const TARGET = "/home/user/отчёт.bin";
const downloaded = (path = SOURCE) => ({ requestFile: vi.fn(async () => path), cancelFile: vi.fn(async () => {}) });

// The file ports in memory holding the downloaded file, and the raw bridge
// whose save dialog answers `chosen`.
async function setUp(bytes: Uint8Array, chosen: string | null = TARGET) {
  const ports = createMemoryPlatformPorts();
  await ports.files.writeChunk(SOURCE, 0, bytes, true);
  const files = { readChunk: vi.fn(ports.files.readChunk), writeChunk: vi.fn(ports.files.writeChunk) };
  const invoke = vi.fn(async (command: string, _args: Record<string, unknown>): Promise<unknown> =>
    command === "choose_save_target" ? chosen : null,
  );
  const saved = async () => (await ports.files.readChunk(TARGET, 0, 1 << 22)).dataBase64;
  return { files, invoke, saved };
}

describe("saving a session file", () => {
  it("opens the save dialog before the download ends, then writes the bytes into the chosen file slice by slice", async () => {
    const bytes = Uint8Array.from({ length: 196_608 + 5 }, (_, i) => (i * 31 + 7) & 0xff);
    const { files, invoke, saved } = await setUp(bytes);
    let finishDownload!: (path: string) => void;
    const connection: FileDownloader = {
      requestFile: vi.fn(() => new Promise<string>((resolve) => (finishDownload = resolve))),
      cancelFile: vi.fn(async () => {}),
    };

    const saving = saveSessionFile(connection, { ...FILE, sizeBytes: bytes.length }, { files, invoke });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("choose_save_target", { defaultName: "отчёт.bin" }));
    expect(files.writeChunk).not.toHaveBeenCalled();
    finishDownload(SOURCE);

    expect(await saving).toBe(true);
    // The listing's size bounds what the agent may send.
    expect(connection.requestFile).toHaveBeenCalledWith("f1", undefined, bytes.length);
    expect(files.writeChunk.mock.calls.map(([path, offset, , truncate, more]) => [path, offset, truncate, more])).toEqual([
      [TARGET, 0, true, true],
      [TARGET, 196_608, false, true],
      [TARGET, 196_613, false, false],
    ]);
    expect(await saved()).toBe(bytesToBase64(bytes));
  });

  it("answers false, writes nothing and stops the download when the save dialog was cancelled", async () => {
    const { files, invoke } = await setUp(Uint8Array.of(1, 2), null);
    const connection = downloaded();
    expect(await saveSessionFile(connection, FILE, { files, invoke })).toBe(false);
    expect(files.writeChunk).not.toHaveBeenCalled();
    expect(connection.cancelFile).toHaveBeenCalledWith("f1");
  });

  it.each<[string, FileDownloader | undefined, boolean, string]>([
    ["no connection", undefined, false, "Агент не подключён"],
    ["a download that fails", { requestFile: () => Promise.reject(new Error("integrity")), cancelFile: async () => {} }, false, "integrity"],
    ["a file that ends before its reported end", downloaded(), true, INCOMPLETE_FILE],
  ])("fails with its reason, leaving the chosen file as it was: %s", async (_, connection, discards, reason) => {
    const { files, invoke } = await setUp(Uint8Array.of(1, 2));
    files.readChunk.mockImplementation(async (_path, offset) =>
      offset === 0 ? { dataBase64: "AQI=", bytesRead: 2, eof: false, totalSize: 9 } : { dataBase64: "", bytesRead: 0, eof: false, totalSize: 9 },
    );
    await expect(saveSessionFile(connection, FILE, { files, invoke })).rejects.toThrow(reason);
    expect(invoke.mock.calls.some(([command]) => command === "discard_file_write")).toBe(discards);
  });

  it("lets a failing save dialog reach the caller", async () => {
    const { files } = await setUp(Uint8Array.of(1, 2));
    const invoke = async () => Promise.reject("Не удалось открыть диалог");
    await expect(saveSessionFile(downloaded(), FILE, { files, invoke })).rejects.toBe("Не удалось открыть диалог");
  });
});

describe("the inspector's save", () => {
  it("shows a failure's reason in the banner and rejects with it", async () => {
    const { files } = await setUp(Uint8Array.of(1, 2));
    const banners: string[] = [];
    const invoke = async () => Promise.reject("Не удалось записать файл");
    const save = sessionFileSaver(() => downloaded(), (text) => banners.push(text), { files, invoke });
    await expect(save(FILE)).rejects.toThrow("Не удалось записать файл");
    const offline = sessionFileSaver(() => undefined, (text) => banners.push(text));
    await expect(offline(FILE)).rejects.toThrow("Агент не подключён");
    // A failure that brings no words of its own still says what failed.
    const wordless = sessionFileSaver(() => downloaded(), (text) => banners.push(text), { files, invoke: async () => Promise.reject(new Error("")) });
    await expect(wordless(FILE)).rejects.toThrow("Не удалось сохранить файл");
    expect(banners).toEqual(["Не удалось записать файл", "Агент не подключён", "Не удалось сохранить файл"]);
  });

  it("a cancelled dialog shows nothing", async () => {
    const { files, invoke } = await setUp(Uint8Array.of(1, 2), null);
    const banners: string[] = [];
    const save = sessionFileSaver(() => downloaded(), (text) => banners.push(text), { files, invoke });
    expect(await save(FILE)).toBe(false);
    expect(banners).toEqual([]);
  });
});
