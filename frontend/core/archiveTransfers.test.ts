import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ArchiveError,
  ArchiveTransfers,
  archiveDeviceSegment,
  keptArchiveFile,
  readFileBase64,
  type ArchiveFrame,
  type ArchiveSink,
  type ArchiveSinkStore,
  type FileBeginFrame,
} from "./archiveTransfers";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts, type PlatformPorts } from "./platformPorts";

type Sent = { t: string; id?: string; req: string };

function patterned(length: number, salt = 0): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (i * 31 + salt) & 0xff;
  return bytes;
}

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");
const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

function beginFrame(req: string, id: string, bytes: Uint8Array, chunkSize: number): FileBeginFrame {
  return {
    t: "file_begin",
    req,
    id,
    name: "report.pdf",
    mime: "application/pdf",
    size: bytes.length,
    chunk_size: chunkSize,
    chunks: Math.ceil(bytes.length / chunkSize),
    sha256: sha(bytes),
  };
}

function chunkFrames(req: string, bytes: Uint8Array, chunkSize: number): ArchiveFrame[] {
  const frames: ArchiveFrame[] = [];
  for (let seq = 0; seq * chunkSize < bytes.length; seq += 1) {
    frames.push({ t: "file_chunk", req, seq, data_b64: b64(bytes.subarray(seq * chunkSize, (seq + 1) * chunkSize)) });
  }
  return frames;
}

let ports: PlatformPorts;
let original: PlatformPorts;

beforeEach(() => {
  original = platformPorts;
  ports = createMemoryPlatformPorts();
  setPlatformPorts(ports);
});
afterEach(() => {
  setPlatformPorts(original);
  vi.useRealTimers();
});

function setup(sinks?: ArchiveSinkStore) {
  const sent: Sent[] = [];
  const transfers = new ArchiveTransfers((frame) => {
    sent.push(frame);
  }, sinks);
  const reqOf = (id: string) => sent.find((frame) => frame.t === "file_get" && frame.id === id)?.req ?? "";
  return { sent, transfers, reqOf };
}

async function download(transfers: ArchiveTransfers, req: string, id: string, bytes: Uint8Array, chunkSize: number) {
  await transfers.receive(beginFrame(req, id, bytes, chunkSize));
  for (const frame of chunkFrames(req, bytes, chunkSize)) await transfers.receive(frame);
  await transfers.receive({ t: "file_end", req });
}

async function readAll(path: string): Promise<Uint8Array> {
  return Buffer.from(await readFileBase64(path), "base64");
}

describe("downloading", () => {
  it("writes the file under the device's folder and checks size, count and digest", async () => {
    const { transfers, sent, reqOf } = setup();
    const bytes = patterned(1000);
    const progress: Array<[number, number]> = [];
    const done = transfers.request("att_1", "dev1", true, (received, total) => progress.push([received, total]));
    expect(sent).toEqual([{ t: "file_get", id: "att_1", req: expect.stringMatching(/^file-[0-9a-z]+-\d+$/) }]);
    await download(transfers, reqOf("att_1"), "att_1", bytes, 400);
    const path = await done;
    // One path per agent and archived file, so that the file is found again at the next start.
    expect(path).toBe("zun-archive/dev1/att_1");
    expect(await readAll(path)).toEqual(Buffer.from(bytes));
    expect(progress).toEqual([
      [400, 1000],
      [800, 1000],
      [1000, 1000],
    ]);
  });

  it("writes every slice as part of one version and ends it only once the file is complete", async () => {
    const writes = vi.spyOn(ports.files, "writeChunk");
    const { transfers, reqOf } = setup();
    const done = transfers.request("att_2", "dev1", true);
    await download(transfers, reqOf("att_2"), "att_2", patterned(1000), 400);
    await done;
    expect(writes.mock.calls.map((call) => [call[1], call[2].length > 0, call[3], call[4]])).toEqual([
      [0, true, true, true],
      [400, true, false, true],
      [800, true, false, true],
      [1000, false, false, false],
    ]);
  });

  it("keeps an agent-chosen device id inside zun-archive/", () => {
    expect(archiveDeviceSegment("..")).toBe("%2E%2E");
    expect(archiveDeviceSegment("a/b.c")).toBe("a%2Fb%2Ec");
  });

  it("joins a running download: one request, one promise, progress for both", async () => {
    const { transfers, sent, reqOf } = setup();
    const first: number[] = [];
    const second: number[] = [];
    const a = transfers.request("f", "dev", true, (n) => first.push(n));
    const b = transfers.request("f", "dev", true, (n) => second.push(n));
    expect(b).toBe(a);
    expect(sent).toHaveLength(1);
    await download(transfers, reqOf("f"), "f", patterned(10), 4);
    await a;
    expect(first).toEqual([4, 8, 10]);
    expect(second).toEqual([4, 8, 10]);
  });

  it("makes an empty file for 0 bytes and accepts a digest in upper case", async () => {
    const { transfers, reqOf } = setup();
    const empty = transfers.request("e", "dev", true);
    await transfers.receive({ ...beginFrame(reqOf("e"), "e", new Uint8Array(0), 1024), chunks: 0 });
    await transfers.receive({ t: "file_end", req: reqOf("e") });
    const path = await empty;
    expect(await ports.files.readChunk(path, 0, 10)).toEqual({ dataBase64: "", bytesRead: 0, eof: true, totalSize: 0 });

    const bytes = patterned(5);
    const upper = transfers.request("u", "dev", true);
    await transfers.receive({ ...beginFrame(reqOf("u"), "u", bytes, 8), sha256: sha(bytes).toUpperCase() });
    for (const frame of chunkFrames(reqOf("u"), bytes, 8)) await transfers.receive(frame);
    await transfers.receive({ t: "file_end", req: reqOf("u") });
    expect(await readAll(await upper)).toEqual(Buffer.from(bytes));
  });

  it("runs two at a time; the third starts, with its deadline, when one ends", async () => {
    vi.useFakeTimers();
    const { transfers, sent, reqOf } = setup();
    const a = transfers.request("a", "dev", true);
    const b = transfers.request("b", "dev", true);
    const c = transfers.request("c", "dev", true);
    void b.catch(() => {});
    const cOutcome = c.catch((error: ArchiveError) => error.code);
    expect(sent.map((frame) => frame.id)).toEqual(["a", "b"]);
    await vi.advanceTimersByTimeAsync(50_000);
    await download(transfers, reqOf("a"), "a", patterned(3), 3);
    await a;
    expect(sent.map((frame) => frame.id)).toEqual(["a", "b", "c"]);
    // b, silent since its start, times out; c's own minute has only just begun.
    await vi.advanceTimersByTimeAsync(10_001);
    await expect(b).rejects.toMatchObject({ code: "offline" });
    expect(sent).toContainEqual({ t: "file_cancel", req: reqOf("b") });
    await vi.advanceTimersByTimeAsync(49_000);
    await transfers.receive(beginFrame(reqOf("c"), "c", patterned(2), 2));
    await vi.advanceTimersByTimeAsync(59_000);
    await transfers.receive(chunkFrames(reqOf("c"), patterned(2), 2)[0]!);
    await transfers.receive({ t: "file_end", req: reqOf("c") });
    expect(typeof (await cOutcome)).toBe("string");
    expect(await cOutcome).toMatch(/^zun-archive\//);
  });
});

describe("failures", () => {
  it.each([
    ["not offered", () => setup().transfers.request("f", "dev", false), "disabled"],
    ["no device", () => setup().transfers.request("f", "", true), "bad_request"],
    ["a bad id", () => setup().transfers.request("a/b", "dev", true), "bad_request"],
    ["an id too long", () => setup().transfers.request("x".repeat(129), "dev", true), "bad_request"],
  ])("refuses a request when %s", async (_name, request, code) => {
    const outcome = request();
    await expect(outcome).rejects.toBeInstanceOf(ArchiveError);
    await expect(outcome).rejects.toMatchObject({ code, message: code, name: "ArchiveError" });
  });

  it.each([
    ["busy", "busy"],
    ["anything else", "unavailable"],
  ])("a request an error frame turns down (%s) fails at once, without a cancel, and is asked for afresh next time", async (code, expected) => {
    const { sent, transfers, reqOf } = setup();
    const refused = transfers.request("pic-1", "dev-1", true);
    const other = transfers.request("pic-2", "dev-1", true);
    await transfers.refused(reqOf("pic-1"), code);
    await expect(refused).rejects.toThrow(new ArchiveError(expected as never));
    // Only the request it names.
    await transfers.refused("file-unknown", code);
    await download(transfers, reqOf("pic-2"), "pic-2", patterned(10), 10);
    await expect(other).resolves.toMatch(/^zun-archive\//);
    expect(sent.map((frame) => frame.t)).toEqual(["file_get", "file_get"]);
    void transfers.request("pic-1", "dev-1", true);
    expect(sent.filter((frame) => frame.id === "pic-1")).toHaveLength(2);
  });

  it("fails with offline, without a cancel, when file_get cannot be sent", async () => {
    const transfers = new ArchiveTransfers(() => {
      throw new Error("not_connected");
    });
    await expect(transfers.request("f", "dev", true)).rejects.toMatchObject({ code: "offline" });
  });

  type Step = (req: string) => ArchiveFrame;
  const bytes = patterned(1000);
  const begin: Step = (req) => beginFrame(req, "f", bytes, 400);
  const chunk = (seq: number, length: number): Step => (req) => ({ t: "file_chunk", req, seq, data_b64: b64(bytes.subarray(seq * 400, seq * 400 + length)) });
  const end: Step = (req) => ({ t: "file_end", req });

  it.each<[string, Step[], string, boolean]>([
    ["a chunk before file_begin", [chunk(0, 400)], "integrity", true],
    ["a second file_begin", [begin, begin], "integrity", true],
    ["file_begin for another id", [(req) => ({ ...begin(req), id: "other" })], "integrity", true],
    ["seq 1 before seq 0", [begin, chunk(1, 400)], "integrity", true],
    ["a short chunk in second place", [begin, chunk(0, 400), chunk(1, 300)], "integrity", true],
    ["an empty chunk", [begin, (req) => ({ t: "file_chunk", req, seq: 0, data_b64: "" })], "integrity", true],
    ["a chunk past the count", [begin, chunk(0, 400), chunk(1, 400), chunk(2, 200), (req) => ({ t: "file_chunk", req, seq: 3, data_b64: "AA==" })], "integrity", true],
    ["file_end too early", [begin, chunk(0, 400), end], "integrity", true],
    ["a wrong digest", [(req) => ({ ...begin(req), sha256: "0".repeat(64) }), chunk(0, 400), chunk(1, 400), chunk(2, 200), end], "integrity", true],
    ["undecodable chunk data", [begin, (req) => ({ t: "file_chunk", req, seq: 0, data_b64: "***" })], "storage", true],
    ["file_error for the file", [(req) => ({ t: "file_error", req, id: "f", message: "gone", code: "not_found" })], "not_found", false],
    ["file_error for another id", [(req) => ({ t: "file_error", req, id: "g", message: "gone", code: "not_found" })], "integrity", false],
  ])("%s fails with %s (file_cancel sent: %s)", async (_name, steps, code, cancelled) => {
    const { transfers, sent, reqOf } = setup();
    const outcome = transfers.request("f", "dev", true);
    const failed = outcome.catch((error: ArchiveError) => error.code);
    for (const step of steps) await transfers.receive(step(reqOf("f")));
    expect(await failed).toBe(code);
    expect(sent.some((frame) => frame.t === "file_cancel")).toBe(cancelled);
  });

  // Sizes a listing states, of each kind: true ones, none, and ones that cannot be true
  // (treated as unknown and bounded by the most any file may hold: 2 GiB).
  it.each<[string, number | undefined, number, string]>([
    ["more than the listing stated", 10, 1000, "larger_than_stated"],
    ["what the listing stated", 1000, 1000, "done"],
    ["less than the listing stated", 5000, 1000, "done"],
    ["no stated size", undefined, 1000, "done"],
    ["a stated size of 0", 0, 1000, "done"],
    ["a negative stated size", -5, 1000, "done"],
    ["a fractional stated size", 999.5, 1000, "done"],
    ["a stated size past any file", 2 ** 60, 1000, "done"],
    ["more than any file may hold, with no stated size", undefined, 2 ** 31 + 1, "larger_than_stated"],
    ["more than any file may hold, with a stated size of 0", 0, 2 ** 31 + 1, "larger_than_stated"],
  ])("an agent announcing %s: %s bytes", async (_name, statedSize, announced, outcome) => {
    const writes = vi.spyOn(ports.files, "writeChunk");
    const { transfers, sent, reqOf } = setup();
    const done = transfers.request("f", "dev", true, undefined, statedSize).then(
      () => "done",
      (error: ArchiveError) => error.code,
    );
    if (announced === bytes.length) {
      await download(transfers, reqOf("f"), "f", bytes, 400);
    } else {
      const size = announced;
      await transfers.receive({ ...beginFrame(reqOf("f"), "f", bytes, 524_288), size, chunks: Math.ceil(size / 524_288) });
    }
    expect(await done).toBe(outcome);
    // Refused at file_begin: nothing of it reaches the disk, and the agent is told to stop.
    if (outcome !== "done") {
      expect(writes).not.toHaveBeenCalled();
      expect(sent.some((frame) => frame.t === "file_cancel")).toBe(true);
    }
  });

  it("holds back the next frame while the bytes waiting for the disk pass the backlog", async () => {
    const pending: Array<() => void> = [];
    vi.spyOn(ports.files, "writeChunk").mockImplementation(() => new Promise((resolve) => pending.push(() => resolve(0))));
    const { transfers, reqOf } = setup();
    void transfers.request("big", "dev", true).catch(() => undefined);
    const chunkSize = 524_288;
    const big = patterned(chunkSize * 12);
    await transfers.receive(beginFrame(reqOf("big"), "big", big, chunkSize));
    const frames = chunkFrames(reqOf("big"), big, chunkSize);
    let taken = 0;
    for (const frame of frames) {
      const received = transfers.receive(frame);
      const settled = await Promise.race([received.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), 20))]);
      if (!settled) break;
      taken += 1;
    }
    // 4 MiB wait for the disk; the chunk past them waits until the disk takes some.
    expect(taken).toBe(8);
    while (pending.length > 0) pending.shift()!();
  }, 30_000);

  it("leaves nothing of a failed download, keeps the file fetched before it, and ignores its later frames", async () => {
    const { transfers, reqOf, sent } = setup();
    const first = transfers.request("f", "dev", true);
    await download(transfers, reqOf("f"), "f", bytes, 400);
    const path = await first;

    const writes = vi.spyOn(ports.files, "writeChunk");
    const discards = vi.spyOn(ports.files, "discardWrite");
    const outcome = transfers.request("f", "dev", true).catch((error: ArchiveError) => error.code);
    const req = sent.filter((frame) => frame.t === "file_get").at(-1)!.req;
    const other = patterned(1000, 7);
    await transfers.receive(beginFrame(req, "f", other, 400));
    await transfers.receive(chunkFrames(req, other, 400)[0]!);
    await transfers.receive({ t: "file_chunk", req, seq: 5, data_b64: "AA==" });
    expect(await outcome).toBe("integrity");
    await transfers.receive({ t: "file_end", req });
    expect(writes.mock.calls.map((call) => [call[0], call[1], call[3], call[4]])).toEqual([[path, 0, true, true]]);
    expect(discards.mock.calls).toEqual([[path]]);
    expect(await readAll(path)).toEqual(Buffer.from(bytes));
  });

  it("a cancelled download tells the agent to stop and leaves nothing at its path", async () => {
    const { transfers, reqOf, sent } = setup();
    const outcome = transfers.request("f", "dev", true).catch((error: ArchiveError) => error.code);
    await transfers.receive(beginFrame(reqOf("f"), "f", bytes, 400));
    await transfers.receive(chunkFrames(reqOf("f"), bytes, 400)[0]!);
    await transfers.cancel("f", "dev");
    expect(await outcome).toBe("cancelled");
    expect(sent.at(-1)).toEqual({ t: "file_cancel", req: reqOf("f") });
    await expect(ports.files.readChunk("zun-archive/dev/f", 0, 0)).rejects.toThrow();
  });

  it("finds a file fetched before, within what the listing allows, and nothing else", async () => {
    const { transfers, reqOf } = setup();
    const fetched = transfers.request("att-1", "dev", true);
    await download(transfers, reqOf("att-1"), "att-1", bytes, 400);
    const path = await fetched;
    const cases: Array<[string, string, string, number | undefined, string | null]> = [
      ["the same file", "dev", "att-1", undefined, path],
      ["the same file with the listing's size", "dev", "att-1", 1000, path],
      ["a listing that now states less", "dev", "att-1", 999, null],
      ["a listing whose size cannot be true", "dev", "att-1", -5, path],
      ["another file", "dev", "att-2", undefined, null],
      ["another agent's file of the same id", "dev2", "att-1", undefined, null],
      ["an id that is no archive id", "dev", "../att-1", undefined, null],
      ["no agent", "", "att-1", undefined, null],
    ];
    for (const [name, device, id, statedSize, expected] of cases) {
      expect(await keptArchiveFile(device, id, statedSize), name).toBe(expected);
    }
  });

  it("reports storage when the sink's clean-up fails too", async () => {
    const failingSink: ArchiveSink = {
      write: async () => {},
      commit: async () => "x",
      abort: async () => {
        throw new Error("disk gone");
      },
    };
    const { transfers, reqOf } = setup({ begin: async () => failingSink });
    const outcome = transfers.request("f", "dev", true).catch((error: ArchiveError) => error.code);
    await transfers.receive(beginFrame(reqOf("f"), "f", patterned(4), 4));
    await transfers.cancel("f", "dev");
    expect(await outcome).toBe("storage");
  });

  it("fails a download whose file cannot be written with storage", async () => {
    ports.files.writeChunk = async () => {
      throw new Error("No space left on device");
    };
    const { transfers, reqOf } = setup();
    const outcome = transfers.request("f", "dev", true).catch((error: ArchiveError) => error.code);
    await download(transfers, reqOf("f"), "f", patterned(8), 4);
    expect(await outcome).toBe("storage");
  });

  it("cancels on request and on disconnect, then starts afresh", async () => {
    const { transfers, sent, reqOf } = setup();
    const cancelled = transfers.request("a", "dev", true).catch((error: ArchiveError) => error.code);
    const running = transfers.request("b", "dev", true).catch((error: ArchiveError) => error.code);
    const queued = transfers.request("c", "dev", true).catch((error: ArchiveError) => error.code);
    await transfers.cancel("a", "dev");
    expect(await cancelled).toBe("cancelled");
    expect(sent).toContainEqual({ t: "file_cancel", req: reqOf("a") });
    expect(sent.filter((frame) => frame.t === "file_get").map((frame) => frame.id)).toEqual(["a", "b", "c"]);
    const before = sent.length;
    await transfers.disconnect();
    expect([await running, await queued]).toEqual(["offline", "offline"]);
    expect(sent.slice(before).filter((frame) => frame.t === "file_cancel")).toEqual([]);
    const again = transfers.request("b", "dev", true);
    await download(transfers, sent.at(-1)!.req, "b", patterned(3), 3);
    expect(await again).toMatch(/^zun-archive\/dev\//);
  });
});

describe("readFileBase64", () => {
  it("reads a whole file in pieces", async () => {
    const bytes = patterned(500_000, 3);
    await ports.files.writeChunk("f", 0, bytes, true);
    const read = vi.spyOn(ports.files, "readChunk");
    expect(await readFileBase64("f")).toBe(b64(bytes));
    expect(read.mock.calls.map((call) => call[1])).toEqual([0, 196_608, 393_216]);
  });

  it("fails with short_read when a piece is empty before the end", async () => {
    ports.files.readChunk = async () => ({ dataBase64: "", bytesRead: 0, eof: false, totalSize: 10 });
    await expect(readFileBase64("f")).rejects.toThrow("short_read");
  });
});
