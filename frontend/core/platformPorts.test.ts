import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createHash } from "node:crypto";
import * as core from "./index";
import { platformPorts as importedPorts } from "./index";
import { createHostPlatformPorts, createMemoryPlatformPorts, type PlatformPorts } from "./platformPorts";
import type { HostEvent, HostListen } from "./hostTypes";

const b64 = (text: string) => Buffer.from(text, "latin1").toString("base64");
const latin1 = (text: string) => new Uint8Array(Buffer.from(text, "latin1"));
const text = (dataBase64: string) => Buffer.from(dataBase64, "base64").toString("latin1");

describe("in-memory ports: files", () => {
  it("writes sparsely, zero-filling the gap, and reads to the end", async () => {
    const { files } = createMemoryPlatformPorts();
    expect(await files.writeChunk("/a/new.bin", 4, latin1("xy"), false)).toBe(2);
    const chunk = await files.readChunk("/a/new.bin", 0, 100);
    expect(chunk).toEqual({ dataBase64: b64("\0\0\0\0xy"), bytesRead: 6, eof: true, totalSize: 6 });
  });

  it("overwrites in place without truncate and replaces the file with truncate", async () => {
    const { files } = createMemoryPlatformPorts();
    await files.writeChunk("f", 0, latin1("abcdef"), false);
    await files.writeChunk("f", 1, latin1("XY"), false);
    expect(text((await files.readChunk("f", 0, 10)).dataBase64)).toBe("aXYdef");
    await files.writeChunk("f", 0, latin1("q"), true);
    expect(await files.readChunk("f", 0, 10)).toMatchObject({ bytesRead: 1, totalSize: 1, eof: true });
  });

  it("reports eof only when the read reaches the end", async () => {
    const { files } = createMemoryPlatformPorts();
    await files.writeChunk("f", 0, latin1("abcdef"), false);
    const cases: Array<[number, number, string, boolean]> = [
      [0, 3, "abc", false],
      [3, 3, "def", true],
      [4, 10, "ef", true],
      [6, 4, "", true],
      [50, 4, "", true],
    ];
    for (const [offset, length, expected, eof] of cases) {
      const chunk = await files.readChunk("f", offset, length);
      expect([text(chunk.dataBase64), chunk.bytesRead, chunk.eof, chunk.totalSize]).toEqual([expected, expected.length, eof, 6]);
    }
  });

  it("fails unknown paths with file_not_found and hashes known ones", async () => {
    const { files } = createMemoryPlatformPorts();
    await expect(files.readChunk("nope", 0, 1)).rejects.toThrow("file_not_found");
    await expect(files.hashFile("nope")).rejects.toThrow("file_not_found");
    await files.writeChunk("dir/sub/report.txt", 0, latin1("hello"), false);
    expect(await files.hashFile("dir/sub/report.txt")).toEqual({
      sha256: createHash("sha256").update("hello").digest("hex"),
      sizeBytes: 5,
      name: "report.txt",
    });
    expect(await files.pickFiles()).toEqual([]);
  });
});

describe("in-memory ports: stores, audio, notifications", () => {
  it("keeps secrets and values apart", async () => {
    const { secureStore, kv } = createMemoryPlatformPorts();
    await secureStore.setItem("k", "secret");
    await kv.setItem("k", "plain");
    await kv.setItem("other", "x");
    expect(await secureStore.getItem("k")).toBe("secret");
    expect(await kv.getItem("k")).toBe("plain");
    expect(await kv.getAllKeys()).toEqual(["k", "other"]);
    await secureStore.deleteItem("k");
    await kv.removeItem("other");
    expect(await secureStore.getItem("k")).toBeNull();
    expect(await kv.getAllKeys()).toEqual(["k"]);
  });

  it("reports each played chunk to every rendered handler before the play settles", async () => {
    const { audio } = createMemoryPlatformPorts();
    const seen: string[] = [];
    const offFirst = await audio.onPlaybackRendered((r) => seen.push(`a:${r.chunkId}:${r.queuedMs}:${r.flushed}`));
    await audio.onPlaybackRendered((r) => seen.push(`b:${r.chunkId}`));
    const played = audio.playPcm24k("c1", "").then(() => seen.push("settled"));
    await played;
    expect(seen).toEqual(["a:c1:0:false", "b:c1", "settled"]);
    offFirst();
    await audio.playPcm24k("c2", "");
    expect(seen.slice(3)).toEqual(["b:c2"]);
  });

  it("answers the quiet operations with nothing", async () => {
    const { audio, notifications } = createMemoryPlatformPorts();
    expect(await audio.listDevices()).toEqual({ inputs: [], outputs: [] });
    const off = await audio.onCaptureFrame(() => {
      throw new Error("no frame ever comes");
    });
    off();
    await expect(Promise.all([audio.start(), audio.stop(), audio.setMuted(true), audio.flushPlayback(), audio.selectDevices(null, "x"), notifications.notify("t", "b"), notifications.notifyApproval("t", "b", "id")])).resolves.toBeDefined();
  });
});

class MemoryStorage {
  private readonly entries = new Map<string, string>();
  get length() {
    return this.entries.size;
  }
  key(index: number) {
    return [...this.entries.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.entries.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.entries.set(key, String(value));
  }
  removeItem(key: string) {
    this.entries.delete(key);
  }
}

describe("native ports", () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
  });
  afterEach(() => vi.unstubAllGlobals());

  function recordingPorts(answer: (command: string) => unknown = () => null) {
    const calls: Array<[string, unknown]> = [];
    const handlers = new Map<string, (event: HostEvent) => void>();
    const invoke = vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      return answer(command);
    });
    const listen = (async (event: string, handler: (event: HostEvent) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }) as HostListen;
    return { ports: createHostPlatformPorts(invoke, listen), calls, handlers };
  }

  it("maps every operation onto its command and argument record", async () => {
    const { ports, calls } = recordingPorts();
    await ports.secureStore.getItem("dev");
    await ports.secureStore.setItem("dev", "v");
    await ports.secureStore.deleteItem("dev");
    await ports.files.readChunk("p", 8, 16);
    await ports.files.writeChunk("p", 0, latin1("xy"), true);
    await ports.files.writeChunk("p", 2, latin1("xy"), false, true);
    await ports.files.hashFile("p");
    await ports.files.pickFiles();
    await ports.audio.start();
    await ports.audio.stop();
    await ports.audio.setMuted(true);
    await ports.audio.playPcm24k("c", "AAA=");
    await ports.audio.flushPlayback();
    await ports.audio.listDevices();
    await ports.audio.selectDevices("in:mic:0", null);
    await ports.notifications.notify("T", "B");
    await ports.notifications.notifyApproval("T", "B", "a1");
    expect(calls).toEqual([
      ["keyring_get", { service: "zun", key: "dev" }],
      ["keyring_set", { service: "zun", key: "dev", value: "v" }],
      ["keyring_delete", { service: "zun", key: "dev" }],
      ["read_file_chunk", { path: "p", offset: 8, length: 16 }],
      ["write_file_chunk", { path: "p", offset: 0, dataBase64: "eHk=", truncate: true }],
      ["write_file_chunk", { path: "p", offset: 2, dataBase64: "eHk=", truncate: false, more: true }],
      ["hash_file_sha256", { path: "p" }],
      ["plugin:dialog|open", { options: { multiple: true } }],
      ["audio_start", undefined],
      ["audio_stop", undefined],
      ["audio_set_muted", { muted: true }],
      ["audio_play_pcm24k", { chunkId: "c", pcm16Base64: "AAA=" }],
      ["audio_flush_playback", undefined],
      ["audio_list_devices", undefined],
      ["audio_select_devices", { inputId: "in:mic:0", outputId: null }],
      ["desktop_notify", { title: "T", body: "B" }],
      ["desktop_notify", { title: "T", body: "B", approvalId: "a1" }],
    ]);
  });

  it.each([
    [null, []],
    [["/a", "/b"], ["/a", "/b"]],
    ["/only", ["/only"]],
  ])("turns the dialog's answer %j into a list", async (answer, expected) => {
    const { ports } = recordingPorts(() => answer);
    expect(await ports.files.pickFiles()).toEqual(expected);
  });

  it("passes the core's error text through untouched", async () => {
    const ports = createHostPlatformPorts(
      () => Promise.reject("invalid args `key` for command `keyring_get`: boom"),
      (() => Promise.reject("listen refused")) as HostListen,
    );
    await expect(ports.secureStore.getItem("k")).rejects.toBe("invalid args `key` for command `keyring_get`: boom");
    await expect(ports.audio.onCaptureFrame(() => {})).rejects.toBe("listen refused");
  });

  it("hands event payloads to the audio handlers", async () => {
    const { ports, handlers } = recordingPorts();
    const rendered: unknown[] = [];
    const off = await ports.audio.onPlaybackRendered((r) => rendered.push(r));
    handlers.get("zun://audio-rendered")?.({ event: "zun://audio-rendered", payload: { chunkId: "c", queuedMs: 3, flushed: false } });
    expect(rendered).toEqual([{ chunkId: "c", queuedMs: 3, flushed: false }]);
    off();
    expect(handlers.has("zun://audio-rendered")).toBe(false);
  });

  it("keeps kv under its prefix and lists only its own keys", async () => {
    const { ports } = recordingPorts();
    storage.setItem("desktop.settings", "{}");
    storage.setItem("unrelated", "1");
    await ports.kv.setItem("a", "1");
    expect(storage.getItem("zun.desktop.a")).toBe("1");
    expect(await ports.kv.getItem("a")).toBe("1");
    expect(await ports.kv.getItem("missing")).toBeNull();
    expect(await ports.kv.getAllKeys()).toEqual(["a"]);
    await ports.kv.removeItem("a");
    expect(storage.getItem("zun.desktop.a")).toBeNull();
  });

  it("rejects instead of throwing when local storage fails", async () => {
    const { ports } = recordingPorts();
    storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    await expect(ports.kv.setItem("a", "1")).rejects.toThrow("QuotaExceededError");
  });
});

describe("current ports", () => {
  it("starts in memory and follows setPlatformPorts for code that read it earlier", async () => {
    const earlier: PlatformPorts = importedPorts;
    await earlier.kv.setItem("k", "memory");
    const replacement = createMemoryPlatformPorts();
    await replacement.kv.setItem("k", "replacement");
    core.setPlatformPorts(replacement);
    // A reader holding the module binding (not a copy) sees the new record.
    expect(await importedPorts.kv.getItem("k")).toBe("replacement");
    expect(core.platformPorts).toBe(replacement);
    core.setPlatformPorts(earlier);
  });
});
