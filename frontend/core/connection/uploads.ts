// Chunked upload of a large local file over the connection, and the table of
// uploads waiting for the agent's "upload_ready" and "upload_complete".
import { newClientId } from "./client_id";
import { platformPorts, releaseBytes } from "./deps";
import { MAX_FILE_BYTES } from "../valueRules";
import { UPLOAD_CHUNK_BYTES, UPLOAD_IDLE_MS, UPLOAD_TOTAL_MS, codeError, type Frame } from "./types";

export const MAX_UPLOAD_BYTES = MAX_FILE_BYTES;
/** An upload yields until the socket has drained to this many unsent bytes. */
const UPLOAD_DRAIN_BYTES = 4 * 1024 * 1024;
/**
 * What an upload writes before it asks the agent to confirm it has read it;
 * at most two such windows are unconfirmed at once, wherever they wait on the
 * way (the engine's network process keeps whatever the agent has not read).
 */
export const UPLOAD_UNCONFIRMED_BYTES = 4 * 1024 * 1024;
const DRAIN_POLL_MS = 12;

export interface PendingUpload {
  ready: Promise<void>;
  complete: Promise<void>;
  /**
   * `step`, or the upload's failure when that comes first. Racing each step
   * against one promise that lives as long as the upload would leave a
   * reaction on it per step, each holding that step's result (a whole chunk)
   * until the upload ends; here a step's listener goes when the step settles.
   */
  orFailure<T>(step: Promise<T>): Promise<T>;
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

/** How many given-up uploads the connection remembers to tell the agent about. */
const OWED_ABORTS_MAX = 32;

export class UploadRegistry {
  readonly pendingUploads = new Map<string, PendingUpload>();
  /** Uploads given up while the link was down: the agent still holds them as receiving. */
  private owedAborts: string[] = [];

  get size(): number {
    return this.pendingUploads.size;
  }

  register(id: string): PendingUpload {
    const failureListeners = new Set<(error: Error) => void>();
    const orFailure = <T>(step: Promise<T>): Promise<T> => {
      if (upload.error) return Promise.reject(upload.error);
      return new Promise<T>((resolve, reject) => {
        failureListeners.add(reject);
        step.then(resolve, reject).finally(() => failureListeners.delete(reject));
      });
    };
    const ready = deferred();
    const complete = deferred();
    const upload: PendingUpload = {
      ready: ready.promise,
      complete: complete.promise,
      orFailure,
      resolveReady: ready.resolve,
      resolveComplete: complete.resolve,
      reject: (error) => {
        upload.error ??= error;
        for (const listener of [...failureListeners]) listener(error);
      },
      error: null,
      timer: null,
    };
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

  /** The "upload_abort" of `id` could not be written: it is said when the link is back. */
  oweAbort(id: string): void {
    this.owedAborts = [...this.owedAborts.filter((each) => each !== id), id].slice(-OWED_ABORTS_MAX);
  }

  /** The aborts owed so far, handed over once. */
  takeOwedAborts(): string[] {
    const owed = this.owedAborts;
    this.owedAborts = [];
    return owed;
  }
}

export interface UploadHost {
  uploads: UploadRegistry;
  send(frame: Frame): void;
  /** Writes `frame` with `data` as its base64 member `data_b64`, sealed off the page's thread; settles once it is on the socket. */
  sendBulk(frame: Frame, data: Uint8Array): Promise<void>;
  bufferedAmount(): number;
  /** Settles once the agent has read every frame written before the call. */
  farEndRead(): Promise<void>;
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
    await upload.orFailure(upload.ready);
    restartIdle();
    let offset = 0;
    let seq = 0;
    // The next slice is on its way while this one is sealed and written:
    // reading waits on the core, not on the page's thread.
    const readFrom = (at: number): Promise<Uint8Array> | null => {
      if (at >= size) return null;
      const reading = platformPorts.files.readSlice(path, at, Math.min(UPLOAD_CHUNK_BYTES, size - at));
      // A read still on its way when the upload fails is never awaited.
      reading.catch(() => undefined);
      return reading;
    };
    let nextSlice = readFrom(0);
    let unconfirmed = 0;
    let confirmation: Promise<void> | null = null;
    while (offset < size && nextSlice !== null) {
      const length = Math.min(UPLOAD_CHUNK_BYTES, size - offset);
      const reading = nextSlice;
      nextSlice = readFrom(offset + length);
      const bytes = await upload.orFailure(reading);
      // A short read would otherwise be reported as a complete upload.
      if (bytes.length !== length) throw codeError("short_read");
      await upload.orFailure(host.sendBulk({ t: "upload_chunk", id, seq }, bytes));
      releaseBytes(bytes);
      offset += length;
      seq += 1;
      onProgress?.(Math.round((offset / size) * 100));
      while (host.bufferedAmount() > UPLOAD_DRAIN_BYTES && host.socketOpen()) {
        await upload.orFailure(sleep(DRAIN_POLL_MS));
      }
      unconfirmed += length;
      if (unconfirmed >= UPLOAD_UNCONFIRMED_BYTES && offset < size) {
        // The window before this one must have reached the agent before another goes.
        if (confirmation !== null) await upload.orFailure(confirmation);
        confirmation = host.farEndRead();
        unconfirmed = 0;
      }
      if (upload.error) throw upload.error;
      restartIdle();
    }
    host.send({ t: "upload_end", id });
    await upload.orFailure(upload.complete);
    onProgress?.(100);
    return id;
  } catch (error) {
    try {
      host.send({ t: "upload_abort", id });
    } catch {
      // An agent keeps a partial upload across a lost link: it hears of it on the next one.
      host.uploads.oweAbort(id);
    }
    throw error;
  } finally {
    clearTimeout(totalTimer);
    if (upload.timer !== null) clearTimeout(upload.timer);
    host.uploads.remove(id);
    host.releaseIdleGrace();
  }
}
