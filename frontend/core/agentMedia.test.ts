import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  agentImageType,
  createDesktopMediaPort,
  FOREIGN_LINK_REFUSED,
  incomingAgentImage,
  incomingAgentMedia,
  type AgentMediaPort,
} from "./agentMedia";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "./platformPorts";

const AT = Date.UTC(2026, 0, 2, 3, 4, 5);

function recordingPort(directory?: string, fail = false): AgentMediaPort & { writes: [string, string][] } {
  const writes: [string, string][] = [];
  const port = {
    writes,
    makeDirectory: vi.fn(async () => {}),
    writeBase64: vi.fn(async (path: string, data: string) => {
      if (fail) throw new Error("disk full");
      writes.push([path, data]);
    }),
  };
  return directory === undefined ? port : { ...port, documentDirectory: directory };
}

describe("agentImageType", () => {
  it.each([
    [{ mime: "image/JPG; q=1" }, "image/jpeg", "jpg"],
    [{ mime: " image/avif " }, "image/avif", "avif"],
    [{ data_b64: "R0lGODlh" }, "image/gif", "gif"],
    [{ data_b64: "/9j/4AAQ" }, "image/jpeg", "jpg"],
    [{ data_b64: "UklGRiQ" }, "image/webp", "webp"],
    [{ mime: "image/svg+xml", data_b64: "PHN2Zz4" }, "image/png", "png"],
    [{ mime: 5, data_b64: "R0lGOD" }, "image/gif", "gif"],
  ])("%j", (frame, mime, extension) => {
    expect(agentImageType({ t: "image", ...frame })).toEqual({ mime, extension });
  });
});

describe("incomingAgentImage", () => {
  it("keeps the data address on the desktop and writes nothing", async () => {
    const port = recordingPort("zun-agents/a/");
    const message = await incomingAgentImage({ t: "image", id: "i1", attachment_id: "a.b", data_b64: "iVBORw==", caption: "смотри" }, port, AT);
    expect(message).toMatchObject({
      id: "i1",
      role: "assistant",
      kind: "image",
      content: "смотри",
      imageUri: "data:image/png;base64,iVBORw==",
      ts: AT,
      attachments: [{ kind: "image", id: "a.b", archived: false, name: "a_b.png", mime: "image/png", size: 4 }],
    });
    expect(port.writes).toEqual([]);
  });

  it("writes under a file:// folder and falls back to the data address on failure", async () => {
    const ok = await incomingAgentImage({ t: "image", id: "i1", data_b64: "R0lGOD" }, recordingPort("file:///m"), AT);
    expect(ok!.imageUri).toBe("file:///m/zun-files/i1.gif");
    const failed = await incomingAgentImage({ t: "image", id: "i1", data_b64: "R0lGOD" }, recordingPort("file:///m", true), AT);
    expect(failed!.imageUri).toBe("data:image/gif;base64,R0lGOD");
  });

  it("shows a link to a file in the agent's own folder and gives null with neither data nor link", async () => {
    const own = "zun-agents/a/zun-files/x.png";
    const linked = await incomingAgentImage({ t: "image", id: "i1", url: own, ts: 5 }, recordingPort("zun-agents/a"), AT);
    expect(linked).toMatchObject({ imageUri: own, ts: AT });
    expect(linked!.attachments).toBeUndefined();
    expect(await incomingAgentImage({ t: "image", id: "i1" }, recordingPort("zun-agents/a/"), AT)).toBeNull();
  });

  // Links are read as paths of this computer: an agent reaches only its own files.
  it.each([
    ["another agent's file", "zun-agents/b/zun-files/secret.pdf"],
    ["a file of another agent whose id starts the same", "zun-agents/ab/zun-files/x.png"],
    ["a path climbing out of the folder", "zun-agents/a/../b/zun-files/secret.pdf"],
    ["an empty segment", "zun-agents/a//x.png"],
    ["the folder itself", "zun-agents/a/"],
    ["an absolute path", "/etc/passwd"],
    ["a file address", "file:///etc/passwd"],
    ["a web address", "https://e.org/x.png"],
    ["a data address", "data:image/png;base64,iVBOR"],
  ])("refuses a link to %s in Russian", async (_name, url) => {
    const message = await incomingAgentImage({ t: "image", id: "i1", attachment_id: "att", url }, recordingPort("zun-agents/a/"), AT);
    expect(message).not.toHaveProperty("imageUri");
    expect(message!.mediaError).toBe(FOREIGN_LINK_REFUSED);
    expect(message!.mediaError).toMatch(/^[А-яЁё ,:]+$/);
    expect(message!.attachments![0]).not.toHaveProperty("uri");
  });
});

describe("incomingAgentMedia", () => {
  it.each([
    [{ t: "voice", id: "v1", attachment_id: "a.b", name: "my note.ogg", mime: "audio/ogg", duration_ms: 1499.6, ts: 10 }, "zun-agents/d/zun-files/a_b-my%20note.ogg", { kind: "voice", durationMs: 1500, ts: 10_000 }],
    [{ t: "voice", id: "v2", duration_ms: 0 }, "zun-agents/d/zun-files/v2-v2.mp3", { kind: "voice", ts: AT }],
    [{ t: "document", id: "d1" }, "zun-agents/d/zun-files/d1-d1.bin", { kind: "document", documentName: "d1.bin", documentMime: "application/octet-stream" }],
    [{ t: "document", id: "att-4", mime: "text/plain", name: "" }, "zun-agents/d/zun-files/att-4-att-4.txt", { documentName: "att-4.txt", documentMime: "text/plain" }],
    [{ t: "document", id: "d3", mime: "Application/PDF; q=1" }, "zun-agents/d/zun-files/d3-d3.pdf", { documentName: "d3.pdf" }],
    [{ t: "document", id: "d2", mime: "audio/wav", name: 7 }, "zun-agents/d/zun-files/d2-d2.wav", { documentName: "d2.wav" }],
    [{ t: "voice", id: "v3", mime: "audio/mp4" }, "zun-agents/d/zun-files/v3-v3.m4a", {}],
  ])("%j", async (frame, path, expected) => {
    const port = recordingPort("zun-agents/d");
    const message = await incomingAgentMedia({ data_b64: "AAAA", ...frame }, port, AT);
    expect(port.writes).toEqual([[path, "AAAA"]]);
    expect(message).toMatchObject(expected);
    expect(message.audioUri ?? message.documentUri).toBe(path);
    if (frame.id === "v2") expect("durationMs" in message).toBe(false);
  });

  it("describes an archived voice note as an attachment", async () => {
    const message = await incomingAgentMedia(
      { t: "voice", id: "v1", attachment_id: "arch", archived: true, size: 12, queued: true, caption: "слушай", data_b64: "AAAAAAAAAAAAAAAA" },
      recordingPort("zun-agents/d/"),
      AT,
    );
    expect(message).toMatchObject({ content: "слушай", queuedReplay: true });
    expect(message.attachments).toEqual([
      { kind: "audio", id: "arch", archived: true, voice: true, name: "arch.mp3", mime: "audio/mpeg", size: 12, uri: "zun-agents/d/zun-files/arch-arch.mp3" },
    ]);
  });

  // The size a file is shown with is what arrived, whatever the frame states.
  it.each<[string, Record<string, unknown>, number]>([
    ["a document stated as 1 byte that carries 3,000", { t: "document", id: "d1", size: 1, data_b64: "A".repeat(4000) }, 3000],
    ["a document stated larger than it is", { t: "document", id: "d2", size: 5_000_000, data_b64: "AAE=" }, 2],
    ["a voice note stated negative", { t: "voice", id: "v1", attachment_id: "v1", size: -5, data_b64: "AAAA" }, 3],
    ["a document with no bytes", { t: "document", id: "d3", size: 9 }, 0],
  ])("%s", async (_name, frame, size) => {
    const message = await incomingAgentMedia({ archived: true, ...frame, t: String(frame.t) }, recordingPort("zun-agents/d/"), AT);
    if (message.kind === "document") expect(message.documentSize).toBe(size);
    expect(message.attachments?.[0]?.size).toBe(size);
  });

  it.each<[string, Record<string, unknown>, number]>([
    ["a picture stated as 1 byte", { data_b64: "A".repeat(400), size: 1 }, 300],
    ["a linked picture with a size that can be true", { url: "zun-agents/d/zun-files/p.png", size: 70 }, 70],
    ["a linked picture with a size that cannot be", { url: "zun-agents/d/zun-files/p.png", size: 2 ** 60 }, 0],
  ])("%s", async (_name, frame, size) => {
    const message = await incomingAgentImage({ t: "image", id: "p1", attachment_id: "p1", ...frame }, recordingPort("zun-agents/d/"), AT);
    expect(message?.attachments?.[0]?.size).toBe(size);
  });

  it("fails without a folder and keeps the caption and the reason when the write fails", async () => {
    await expect(incomingAgentMedia({ t: "voice", id: "v" }, recordingPort(), AT)).rejects.toThrow("media_storage_unavailable");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const message = await incomingAgentMedia({ t: "document", id: "d", caption: "отчёт" }, recordingPort("x/", true), AT);
    expect(message).toMatchObject({ content: "отчёт", kind: "document", documentName: "d.bin" });
    expect(message.documentUri).toBeUndefined();
    expect(message.mediaError).toBe("Файл не сохранён: disk full");
    warn.mockRestore();
  });

  it("stores a document with a very long name under a short file name that keeps its extension", async () => {
    const port = recordingPort("zun-agents/d/");
    const name = `${"отчёт ".repeat(900)}.pdf`;
    const message = await incomingAgentMedia({ t: "document", id: "d1", name, data_b64: "AAAA" }, port, AT);
    const path = port.writes[0]![0];
    const fileName = path.slice("zun-agents/d/zun-files/".length);
    expect(fileName.length).toBeLessThanOrEqual(160);
    expect(fileName).toMatch(/^d1-(%D0%BE%D1%82%D1%87%D1%91%D1%82%20)+[^/]*\.pdf$/);
    expect(message).toMatchObject({ documentName: name, documentUri: path });
    expect(message.mediaError).toBeUndefined();
  });
});

describe("desktop media port", () => {
  beforeEach(() => setPlatformPorts(createMemoryPlatformPorts()));

  it("encodes dots of the device id in the folder", () => {
    expect(createDesktopMediaPort("../a.b").documentDirectory).toBe("zun-agents/..%2Fa%2Eb/".replace("..", "%2E%2E"));
  });

  it("writes a 20 MiB document in slices that add up to the whole file", async () => {
    const bytes = Buffer.alloc(20 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 0xff;
    const base64 = Buffer.from(bytes).toString("base64");
    const file = Buffer.alloc(bytes.length);
    const spy = vi.spyOn(platformPorts.files, "writeChunk").mockImplementation(async (_path, offset, data) => {
      const chunk = Buffer.from(data);
      chunk.copy(file, offset);
      return chunk.length;
    });
    const message = await incomingAgentMedia({ t: "document", id: "big", data_b64: base64, name: "big.bin" }, createDesktopMediaPort("dev"), AT);
    expect(message.documentUri).toBe("zun-agents/dev/zun-files/big-big.bin");
    expect(spy.mock.calls.map(([, offset, data, truncate, more]) => [offset, data.length, truncate, more])).toEqual([
      [0, 6_291_456, true, true],
      [6_291_456, 6_291_456, false, true],
      [12_582_912, 6_291_456, false, true],
      [18_874_368, bytes.length - 3 * 6_291_456, false, false],
    ]);
    expect(file.equals(bytes)).toBe(true);
  }, 30_000);
});
