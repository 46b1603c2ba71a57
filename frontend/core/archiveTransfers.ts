// Downloads of archived files over one agent connection: one file at a time
// per request, at most two running, each checked against the chunk count, size
// and SHA-256 the agent announced, and written to a local file as it arrives.
// Each archived file has one local path per agent: one fetched before (in this
// run or an earlier one) is used again instead of being fetched anew.
import { base64ToBytes, bytesToBase64 } from "./base64";
import type { ClientFrameOf, FileErrorCode, ServerFrameOf } from "./codec";
import { createSha256Hasher, type Sha256Hasher } from "./crypto/primitives";
import { bytesToHex, concatBytes } from "./crypto/bytes";
import { type FilePort, platformPorts } from "./platformPorts";
import { MAX_FILE_BYTES, statedFileSize } from "./valueRules";
import { whileHeld } from "./heldDiskFiles";

export type ArchiveErrorCode = FileErrorCode | "offline" | "cancelled" | "integrity" | "storage" | "larger_than_stated" | "malformed";

export class ArchiveError extends Error {
  readonly code: ArchiveErrorCode;
  constructor(code: ArchiveErrorCode) {
    super(code);
    this.name = "ArchiveError";
    this.code = code;
  }
}

export type FileBeginFrame = ServerFrameOf<"file_begin">;
export type FileChunkFrame = ServerFrameOf<"file_chunk">;
export type FileEndFrame = ServerFrameOf<"file_end">;
export type FileErrorFrame = ServerFrameOf<"file_error">;
export type ArchiveFrame = FileBeginFrame | FileChunkFrame | FileEndFrame | FileErrorFrame;

export type ArchiveSendFrame = (frame: ClientFrameOf<"file_get"> | ClientFrameOf<"file_cancel">) => void;
export type ArchiveProgress = (bytesReceived: number, totalSize: number) => void;

export interface ArchiveSink {
  /**
   * Queues the bytes, keeping the array until they are written (the caller
   * gives it up); the promise settles once the queue is short enough to take more.
   */
  write(bytes: Uint8Array): Promise<void>;
  commit(): Promise<string>;
  abort(): Promise<void>;
}
export interface ArchiveSinkStore {
  begin(device: string, frame: FileBeginFrame): Promise<ArchiveSink>;
}

export const MAX_ACTIVE_TRANSFERS = 2;
export const TRANSFER_IDLE_MS = 60_000;
const ARCHIVE_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/;
const READ_PIECE_BYTES = 196_608;
/**
 * Bytes a sink may hold on their way to the file: the agent sends as fast as
 * it can, and a download must not pile up in the page when the disk is slower.
 */
export const SINK_BACKLOG_BYTES = 4 * 1024 * 1024;

let fileRequestSeq = 0;
function nextFileRequestId(): string {
  fileRequestSeq += 1;
  return `file-${Date.now().toString(36)}-${fileRequestSeq}`;
}

// "." and ".." must never become a folder of their own under zun-archive/.
export function archiveDeviceSegment(device: string): string {
  return encodeURIComponent(device).replace(/\./g, "%2E");
}

// The archive id's alphabet (checked before any request) makes it a file name as it is.
function archivePath(device: string, id: string): string {
  return `zun-archive/${archiveDeviceSegment(device)}/${id}`;
}

/**
 * The most an agent may send for a file: the size its listing stated, or,
 * when that is unknown or cannot be true (0, negative, huge), the most any
 * file may hold.
 */
export function downloadBound(statedSize: number | undefined): number {
  return statedFileSize(statedSize) ?? MAX_FILE_BYTES;
}

/**
 * The local path of the archived file when it was fetched before, in this
 * run or an earlier one, and holds no more than `statedSize` allows; null
 * when it has to be fetched.
 */
export async function keptArchiveFile(device: string, id: string, statedSize?: number): Promise<string | null> {
  if (!device || !ARCHIVE_ID_PATTERN.test(id)) return null;
  const path = archivePath(device, id);
  try {
    // Only a download whose digest matched puts a file there: one that is there is whole.
    const { totalSize } = await platformPorts.files.readChunk(path, 0, 0);
    return totalSize <= downloadBound(statedSize) ? path : null;
  } catch {
    return null;
  }
}

/**
 * Runs `fetch` (finding the kept file, downloading it) with the archived
 * file's local path held: the agent's limit on kept files cannot take it
 * between its last byte and the hold of whoever asked for it, which follows
 * within the moment a let-go waits.
 */
export function holdingArchiveFile<T>(device: string, id: string, fetch: () => Promise<T>): Promise<T> {
  if (!device || !ARCHIVE_ID_PATTERN.test(id)) return fetch();
  return whileHeld(archivePath(device, id), fetch);
}

export const archiveSinkStore: ArchiveSinkStore = {
  async begin(device, frame) {
    const path = archivePath(device, frame.id);
    let end = 0;
    let written = 0;
    let writes: Promise<void> = Promise.resolve();
    let failure: { error: unknown } | undefined;
    // Every slice says more follows; commit ends the version with an empty slice.
    const writeAt = (offset: number, data: Uint8Array, truncate: boolean, more = false) =>
      platformPorts.files.writeChunk(path, offset, data, truncate, more).then(() => undefined);
    return {
      async write(bytes) {
        const offset = end;
        end += bytes.length;
        const queued = writes.then(async () => {
          try {
            if (!failure) await writeAt(offset, bytes, offset === 0, true);
          } catch (error) {
            failure = { error };
          } finally {
            written = offset + bytes.length;
          }
        });
        writes = queued;
        if (end - written > SINK_BACKLOG_BYTES) await queued;
      },
      async commit() {
        await writes;
        if (failure) throw failure.error;
        await writeAt(end, new Uint8Array(0), end === 0);
        return path;
      },
      // What was written goes; a file fetched before under the same id stays.
      async abort() {
        await writes;
        await platformPorts.files.discardWrite(path);
      },
    };
  },
};

interface Transfer {
  key: string;
  id: string;
  device: string;
  req: string;
  promise: Promise<string>;
  resolve: (path: string) => void;
  reject: (error: ArchiveError) => void;
  progress: Set<ArchiveProgress>;
  active: boolean;
  stopped: boolean;
  hash: Sha256Hasher | undefined;
  seq: number;
  bytes: number;
  begin: FileBeginFrame | undefined;
  sink: ArchiveSink | undefined;
  timer: ReturnType<typeof setTimeout> | undefined;
  /** The most the agent may send for it (downloadBound). */
  bound: number;
}

function integrity(): ArchiveError {
  return new ArchiveError("integrity");
}

export class ArchiveTransfers {
  private readonly transfers = new Map<string, Transfer>();

  constructor(
    private readonly send: ArchiveSendFrame,
    private readonly sinks: ArchiveSinkStore = archiveSinkStore,
  ) {}

  /**
   * `statedSize` is what the listing said the file holds: an agent that then
   * announces more is refused before a byte is written. A size that cannot be
   * true (0, negative, huge) is unknown, and an unknown size is bounded by the
   * most any file may hold.
   */
  request(id: string, device: string, enabled: boolean, onProgress?: ArchiveProgress, statedSize?: number): Promise<string> {
    if (!enabled) return Promise.reject(new ArchiveError("disabled"));
    if (!device || typeof id !== "string" || !ARCHIVE_ID_PATTERN.test(id)) {
      return Promise.reject(new ArchiveError("bad_request"));
    }
    const key = `${device}:${id}`;
    const running = this.transfers.get(key);
    if (running) {
      if (onProgress) running.progress.add(onProgress);
      return running.promise;
    }
    let resolve!: (path: string) => void;
    let reject!: (error: ArchiveError) => void;
    const promise = new Promise<string>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const transfer: Transfer = {
      key,
      id,
      device,
      req: nextFileRequestId(),
      promise,
      resolve,
      reject,
      progress: new Set(onProgress ? [onProgress] : []),
      active: false,
      stopped: false,
      hash: undefined,
      seq: 0,
      bytes: 0,
      begin: undefined,
      sink: undefined,
      timer: undefined,
      bound: downloadBound(statedSize),
    };
    this.transfers.set(key, transfer);
    this.pump();
    return promise;
  }

  async cancel(id: string, device: string): Promise<void> {
    const transfer = this.transfers.get(`${device}:${id}`);
    if (transfer) await this.fail(transfer, "cancelled", true);
  }

  async disconnect(): Promise<void> {
    const all = [...this.transfers.values()];
    this.transfers.clear();
    await Promise.all(all.map((transfer) => this.fail(transfer, "offline", false)));
  }

  /**
   * An error frame that names a transfer's request (not a "file_error"): the
   * agent, or anyone on the path, turned the request down. It ends that
   * transfer only, as a refusal that may pass: "busy" when it says so, else
   * "unavailable".
   */
  async refused(req: string, code: string): Promise<void> {
    const transfer = [...this.transfers.values()].find((candidate) => candidate.req === req);
    if (!transfer || transfer.stopped) return;
    await this.fail(transfer, code === "busy" ? "busy" : "unavailable", false);
  }

  /**
   * A frame naming a transfer's request failed its checks (a chunk size over
   * the limit, say): the agent describes the file in a way this program does
   * not take, which asking again will not change.
   */
  async malformed(req: string): Promise<void> {
    const transfer = [...this.transfers.values()].find((candidate) => candidate.req === req);
    if (!transfer || transfer.stopped) return;
    await this.fail(transfer, "malformed", false);
  }

  async receive(frame: ArchiveFrame): Promise<void> {
    const transfer = [...this.transfers.values()].find((candidate) => candidate.req === frame.req);
    if (!transfer || transfer.stopped) return;
    this.armDeadline(transfer);
    if (frame.t === "file_error") {
      await this.fail(transfer, frame.id === transfer.id ? frame.code : "integrity", false);
      return;
    }
    try {
      if (frame.t === "file_begin") await this.begin(transfer, frame);
      else if (frame.t === "file_chunk") await this.chunk(transfer, frame);
      else if (frame.t === "file_end") await this.end(transfer);
    } catch (error) {
      await this.fail(transfer, error instanceof ArchiveError ? error.code : "storage", true);
    }
  }

  private async begin(transfer: Transfer, frame: FileBeginFrame): Promise<void> {
    if (!transfer.active || transfer.begin || frame.id !== transfer.id) throw integrity();
    if (frame.size > transfer.bound) throw new ArchiveError("larger_than_stated");
    transfer.begin = frame;
    transfer.hash = createSha256Hasher();
    const sink = await this.sinks.begin(transfer.device, frame);
    if (transfer.stopped) {
      await sink.abort();
      return;
    }
    transfer.sink = sink;
  }

  private async chunk(transfer: Transfer, frame: FileChunkFrame): Promise<void> {
    const { begin, sink, hash } = transfer;
    if (!begin || !sink || !hash || frame.seq !== transfer.seq || transfer.seq >= begin.chunks) throw integrity();
    const bytes = frame.data_b64 === "" ? new Uint8Array(0) : base64ToBytes(frame.data_b64);
    const expected = Math.min(begin.chunk_size, begin.size - transfer.bytes);
    if (bytes.length !== expected || bytes.length === 0) throw integrity();
    const room = sink.write(bytes);
    hash.update(bytes);
    transfer.seq += 1;
    transfer.bytes += bytes.length;
    for (const listener of transfer.progress) {
      try {
        listener(transfer.bytes, begin.size);
      } catch {
        // A broken progress view must not break the download.
      }
    }
    await room;
  }

  private async end(transfer: Transfer): Promise<void> {
    const { begin, sink, hash } = transfer;
    if (!begin || !sink || !hash || transfer.seq !== begin.chunks || transfer.bytes !== begin.size) throw integrity();
    if (bytesToHex(hash.digest()) !== begin.sha256.toLowerCase()) throw integrity();
    const path = await sink.commit();
    if (transfer.stopped) {
      await sink.abort();
      return;
    }
    this.finish(transfer);
    transfer.resolve(path);
    this.pump();
  }

  private pump(): void {
    let active = [...this.transfers.values()].filter((transfer) => transfer.active && !transfer.stopped).length;
    const unsent: Transfer[] = [];
    for (const transfer of this.transfers.values()) {
      if (active >= MAX_ACTIVE_TRANSFERS) break;
      if (transfer.active || transfer.stopped) continue;
      transfer.active = true;
      active += 1;
      this.armDeadline(transfer);
      try {
        this.send({ t: "file_get", id: transfer.id, req: transfer.req });
      } catch {
        unsent.push(transfer);
      }
    }
    for (const transfer of unsent) void this.fail(transfer, "offline", false);
  }

  private armDeadline(transfer: Transfer): void {
    if (transfer.timer !== undefined) clearTimeout(transfer.timer);
    transfer.timer = setTimeout(() => void this.fail(transfer, "offline", true), TRANSFER_IDLE_MS);
  }

  // Stops the transfer and takes it out of the table, so that a new request
  // for the same file starts afresh instead of joining a failing one.
  private finish(transfer: Transfer): void {
    transfer.stopped = true;
    if (transfer.timer !== undefined) clearTimeout(transfer.timer);
    transfer.timer = undefined;
    transfer.hash = undefined;
    if (this.transfers.get(transfer.key) === transfer) this.transfers.delete(transfer.key);
  }

  private async fail(transfer: Transfer, code: ArchiveErrorCode, cancel: boolean): Promise<void> {
    if (transfer.stopped) return;
    this.finish(transfer);
    if (cancel && transfer.active) {
      try {
        this.send({ t: "file_cancel", req: transfer.req });
      } catch {
        // The connection is going anyway; the agent drops the request with it.
      }
    }
    let finalCode = code;
    if (transfer.sink) {
      try {
        await transfer.sink.abort();
      } catch {
        finalCode = "storage";
      }
    }
    transfer.reject(new ArchiveError(finalCode));
    this.pump();
  }
}

/** A local file ended before its reported end. */
export const SHORT_READ = "short_read";

// Reads a whole local file, in pieces the bridge carries well. A piece with no
// bytes before the end would otherwise loop for ever at the same offset.
export async function readFileBytes(
  path: string,
  readChunk: FilePort["readChunk"] = (at, offset, length) => platformPorts.files.readChunk(at, offset, length),
): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let offset = 0;
  for (;;) {
    const piece = await readChunk(path, offset, READ_PIECE_BYTES);
    const bytes = base64ToBytes(piece.dataBase64);
    pieces.push(bytes);
    offset += bytes.length;
    if (piece.eof) break;
    if (bytes.length === 0) throw new Error(SHORT_READ);
  }
  return concatBytes(...pieces);
}

export async function readFileBase64(path: string): Promise<string> {
  return bytesToBase64(await readFileBytes(path));
}
