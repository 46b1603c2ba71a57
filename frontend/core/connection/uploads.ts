// Chunked upload of a large local file over the connection, and the table of
// uploads waiting for the agent's "upload_ready" and "upload_complete".
import { newClientId } from "./client_id";
import { platformPorts } from "./deps";
import { UPLOAD_CHUNK_BYTES, UPLOAD_IDLE_MS, UPLOAD_TOTAL_MS, codeError, type Frame } from "./types";

export const MAX_UPLOAD_BYTES = 2_147_483_648;
/** An upload yields until the socket has drained to this many unsent bytes. */
const UPLOAD_DRAIN_BYTES = 4 * 1024 * 1024;
const DRAIN_POLL_MS = 12;

export interface PendingUpload {
  ready: Promise<void>;
  complete: Promise<void>;
  /** Rejects as soon as the upload fails, whatever step it is in. */
  failed: Promise<never>;
  resolveReady(): void;
  resolveComplete(): void;
  /** Fails both steps. */
  reject(error: Error): void;
  /** The failure, once there is one. */
  error: Error | null;
  timer: ReturnType<typeof setTimeout> | null;
}

function deferred(): { promise: Promise<void>; resolve: () => void } {
  let resolve!: () => void;
  const promise = new Promise<void>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

export class UploadRegistry {
  readonly pendingUploads = new Map<string, PendingUpload>();

  get size(): number {
    return this.pendingUploads.size;
  }

  register(id: string): PendingUpload {
    let rejectFailed!: (error: Error) => void;
    const failed = new Promise<never>((_resolve, rej) => {
      rejectFailed = rej;
    });
    failed.catch(() => undefined);
    const ready = deferred();
    const complete = deferred();
    const upload: PendingUpload = {
      ready: Promise.race([ready.promise, failed]),
      complete: Promise.race([complete.promise, failed]),
      failed,
      resolveReady: ready.resolve,
      resolveComplete: complete.resolve,
      reject: (error) => {
        upload.error ??= error;
        rejectFailed(error);
      },
      error: null,
      timer: null,
    };
    upload.ready.catch(() => undefined);
    upload.complete.catch(() => undefined);
    this.pendingUploads.set(id, upload);
    return upload;
  }

  ready(id: string): void {
    this.pendingUploads.get(id)?.resolveReady();
  }

  complete(id: string): void {
    this.pendingUploads.get(id)?.resolveComplete();
  }

  /** Fails every upload with `reason`; `code` says what kind of failure it was when the reason is the agent's own words. */
  failAll(reason: string, code: string = reason): void {
    for (const upload of this.pendingUploads.values()) upload.reject(Object.assign(codeError(reason), { code }));
  }

  remove(id: string): void {
    this.pendingUploads.delete(id);
  }
}

export interface UploadHost {
  uploads: UploadRegistry;
  send(frame: Frame): void;
  bufferedAmount(): number;
  socketOpen(): boolean;
  /** Resolves at once without a live call; waits for its end otherwise. */
  waitForLiveEnd(): Promise<void>;
  releaseIdleGrace(): void;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function uploadLargeFile(
  host: UploadHost,
  path: string,
  name: string,
  mime: string,
  size: number,
  onProgress?: (percent: number) => void,
): Promise<string> {
  await host.waitForLiveEnd();
  if (!(size >= 0 && size <= MAX_UPLOAD_BYTES)) throw codeError("file_too_large");
  const id = `upload-${newClientId()}`;
  const upload = host.uploads.register(id);
  const timeout = () => upload.reject(codeError("upload_timeout"));
  const totalTimer = setTimeout(timeout, UPLOAD_TOTAL_MS);
  const restartIdle = () => {
    if (upload.timer !== null) clearTimeout(upload.timer);
    upload.timer = setTimeout(timeout, UPLOAD_IDLE_MS);
  };
  restartIdle();
  try {
    host.send({ t: "upload_start", id, name, mime, size });
    await upload.ready;
    restartIdle();
    let offset = 0;
    let seq = 0;
    while (offset < size) {
      const length = Math.min(UPLOAD_CHUNK_BYTES, size - offset);
      const chunk = await Promise.race([platformPorts.files.readChunk(path, offset, length), upload.failed]);
      // A short read would otherwise be reported as a complete upload.
      if (chunk.bytesRead !== length) throw codeError("short_read");
      host.send({ t: "upload_chunk", id, seq, data_b64: chunk.dataBase64 });
      offset += length;
      seq += 1;
      onProgress?.(Math.round((offset / size) * 100));
      while (host.bufferedAmount() > UPLOAD_DRAIN_BYTES && host.socketOpen()) {
        await Promise.race([sleep(DRAIN_POLL_MS), upload.failed]);
      }
      if (upload.error) throw upload.error;
      restartIdle();
    }
    host.send({ t: "upload_end", id });
    await upload.complete;
    onProgress?.(100);
    return id;
  } catch (error) {
    try {
      host.send({ t: "upload_abort", id });
    } catch {
      // the agent drops the upload with the connection anyway
    }
    throw error;
  } finally {
    clearTimeout(totalTimer);
    if (upload.timer !== null) clearTimeout(upload.timer);
    host.uploads.remove(id);
    host.releaseIdleGrace();
  }
}
