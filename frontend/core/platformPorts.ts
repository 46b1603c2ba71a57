// The one record of host services the client core goes through: secrets,
// key-value storage, chunked files, native audio and notifications. Inside the
// desktop shell it is backed by native commands; anywhere else by memory.
import { bytesToHex } from "@noble/hashes/utils.js";
import { base64ToBytes, bytesToBase64 } from "./base64";
import { base64UrlEncode } from "./crypto/base64url";
import { sha256 } from "./crypto/primitives";
import { PAGE_SCRIPT_HEADER } from "./connection/threadSocketProtocol";
import type {
  AudioCaptureFrameEvent,
  AudioDevicesList,
  FileChunkResult,
  FileHashResult,
  HostInvoke,
  HostListen,
  HostUnlisten,
  PlaybackRendered,
} from "./hostTypes";

export interface SecureStorePort {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  deleteItem(key: string): Promise<void>;
}

export interface KeyValuePort {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  getAllKeys(): Promise<string[]>;
}

export interface FilePort {
  readChunk(path: string, offset: number, length: number): Promise<FileChunkResult>;
  /** The bytes themselves: fewer than `length` only at the file's end. */
  readSlice(path: string, offset: number, length: number): Promise<Uint8Array>;
  /**
   * Writes `data` at `offset` and answers the count. `truncate` starts a new
   * version of the file; with `more` further slices of it follow, and the old
   * file stays whole until the slice without `more`.
   */
  writeChunk(path: string, offset: number, data: Uint8Array, truncate: boolean, more?: boolean): Promise<number>;
  /** Drops the version under way that `more` slices were building; the file stays as it was. */
  discardWrite(path: string): Promise<void>;
  hashFile(path: string): Promise<FileHashResult>;
  pickFiles(): Promise<string[]>;
}

export interface AudioPort {
  start(): Promise<void>;
  stop(): Promise<void>;
  setMuted(muted: boolean): Promise<void>;
  playPcm24k(chunkId: string, pcm16Base64: string): Promise<unknown>;
  flushPlayback(): Promise<unknown>;
  listDevices(): Promise<AudioDevicesList>;
  selectDevices(inputId: string | null, outputId: string | null): Promise<void>;
  onCaptureFrame(handler: (frame: AudioCaptureFrameEvent) => void): Promise<HostUnlisten>;
  onPlaybackRendered(handler: (report: PlaybackRendered) => void): Promise<HostUnlisten>;
}

export interface NotificationPort {
  notify(title: string, body: string): Promise<void>;
  notifyApproval(title: string, body: string, approvalId: string): Promise<void>;
}

/** What the core says of one of the agents' links it holds for the page. */
export type LinkEvent = { link: number } & (
  | { kind: "open" }
  /** A frame; `taken`: every frame the page wrote through this number reached the link, `buffered` bytes of them not yet sent. */
  | { kind: "message"; text: string; taken: number; buffered: number }
  /** A frame too large for an event: its bytes are fetched from `LinkPort.frameAddress`. */
  | { kind: "fetch"; frame: number; length: number; taken: number; buffered: number }
  | { kind: "progress"; taken: number; buffered: number }
  | { kind: "error"; message: string }
  | { kind: "close"; code: number; reason: string }
);

/**
 * The agents' links held by the core: the page numbers its links and its
 * frames on each (from 1), and hears of them through one listener.
 */
export interface LinkPort {
  open(link: number, url: string): Promise<void>;
  send(link: number, seq: number, text: string): Promise<void>;
  /** A sealed envelope, its text written by the core from these bytes. */
  sendSealed(link: number, seq: number, nonce: Uint8Array, sealed: Uint8Array): Promise<void>;
  close(link: number, code?: number, reason?: string): Promise<void>;
  /** A fetched frame the page will not read. */
  release(frame: number): Promise<void>;
  /** Where a fetched frame's bytes are read, once, by the page or its connection thread. */
  frameAddress(frame: number): string;
  onEvent(handler: (event: LinkEvent) => void): Promise<HostUnlisten>;
}

export interface PlatformPorts {
  secureStore: SecureStorePort;
  kv: KeyValuePort;
  files: FilePort;
  audio: AudioPort;
  notifications: NotificationPort;
  /** Only where the core holds the links (the program's own page). */
  links?: LinkPort;
}

const KV_PREFIX = "zun.desktop.";
const SECRET_SERVICE = "zun";

function browserStorage(): Storage {
  return globalThis.localStorage;
}

function pickedPaths(answer: unknown): string[] {
  if (answer === null || answer === undefined) return [];
  if (Array.isArray(answer)) return answer.map(String);
  return [String(answer)];
}

// The core answers a slice request, a read or a write, only when it carries
// this header, which no element's address (a picture an agent names) can set.
const FILE_SLICE_HEADER = PAGE_SCRIPT_HEADER;

/**
 * On the page's own scheme a slice comes to fetch() as bytes: through the
 * bridge it would be two fresh strings of base64 to collect (the reply and
 * its member), and at upload speed that garbage sets the web process's size.
 * A refusal rejects with the core's words, as the bridge's does.
 */
async function fetchSlice(path: string, offset: number, length: number): Promise<Uint8Array> {
  const query = `path=${encodeURIComponent(path)}&offset=${offset}&length=${length}`;
  const answer = await fetch(`/@file-slice?${query}`, { headers: { [FILE_SLICE_HEADER]: "1" }, cache: "no-store" });
  if (!answer.ok) return Promise.reject(await answer.text());
  return new Uint8Array(await answer.arrayBuffer());
}

/**
 * On the page's own scheme a written slice goes as the request's body: through
 * the bridge its bytes would be base64 inside JSON, encoded here and parsed and
 * decoded by the core on the thread that also takes the person's keys. The
 * core writes it off that thread and answers the count, or refuses with its
 * words as the bridge's command does.
 */
async function fetchWrite(path: string, offset: number, data: Uint8Array, truncate: boolean, more: boolean): Promise<number> {
  const query = `path=${encodeURIComponent(path)}&offset=${offset}&truncate=${truncate}&more=${more}`;
  const answer = await fetch(`/@file-write?${query}`, {
    method: "PUT",
    headers: { [FILE_SLICE_HEADER]: "1" },
    body: data as Uint8Array<ArrayBuffer>,
    cache: "no-store",
  });
  if (!answer.ok) return Promise.reject(await answer.text());
  return (await answer.json()) as number;
}

const onPageScheme = (): boolean => globalThis.location?.protocol === "zun-app:";

function hostLinkPort(invoke: HostInvoke, listen: HostListen): LinkPort {
  const done = async (command: string, args: Record<string, unknown>): Promise<void> => {
    await invoke(command, args);
  };
  return {
    open: (link, url) => done("link_open", { link, url }),
    send: (link, seq, text) => done("link_send", { link, seq, text }),
    // As the body of a request, not base64 inside JSON through the bridge.
    sendSealed: async (link, seq, nonce, sealed) => {
      const answer = await fetch(`/@link-write?link=${link}&seq=${seq}&nonce=${base64UrlEncode(nonce)}`, {
        method: "PUT",
        headers: { [FILE_SLICE_HEADER]: "1" },
        body: sealed as Uint8Array<ArrayBuffer>,
        cache: "no-store",
      });
      if (!answer.ok) return Promise.reject(await answer.text());
    },
    close: (link, code, reason) => done("link_close", { link, ...(code === undefined ? {} : { code }), reason: reason ?? "" }),
    release: (frame) => done("link_release", { frame }),
    frameAddress: (frame) => new URL(`/@link-frame?frame=${frame}`, globalThis.location.href).href,
    onEvent: (handler) => listen<LinkEvent>("zun://link", (event) => handler(event.payload)),
  };
}

export function createHostPlatformPorts(invoke: HostInvoke, listen: HostListen): PlatformPorts {
  const call = async (command: string, args?: Record<string, unknown>): Promise<unknown> =>
    args === undefined ? invoke(command) : invoke(command, args);
  const done = async (command: string, args?: Record<string, unknown>): Promise<void> => {
    await call(command, args);
  };
  return {
    secureStore: {
      getItem: async (key) => (await call("keyring_get", { service: SECRET_SERVICE, key })) as string | null,
      setItem: (key, value) => done("keyring_set", { service: SECRET_SERVICE, key, value }),
      deleteItem: (key) => done("keyring_delete", { service: SECRET_SERVICE, key }),
    },
    kv: {
      // Async so that a storage failure (quota, disabled storage) rejects
      // instead of throwing at the caller.
      getItem: async (key) => browserStorage().getItem(KV_PREFIX + key),
      setItem: async (key, value) => browserStorage().setItem(KV_PREFIX + key, value),
      removeItem: async (key) => browserStorage().removeItem(KV_PREFIX + key),
      getAllKeys: async () => {
        const storage = browserStorage();
        const keys: string[] = [];
        for (let i = 0; i < storage.length; i += 1) {
          const key = storage.key(i);
          if (key !== null && key.startsWith(KV_PREFIX)) keys.push(key.slice(KV_PREFIX.length));
        }
        return keys;
      },
    },
    files: {
      readChunk: async (path, offset, length) =>
        (await call("read_file_chunk", { path, offset, length })) as FileChunkResult,
      // Elsewhere (a development server's page) through the bridge.
      readSlice: async (path, offset, length) =>
        onPageScheme()
          ? fetchSlice(path, offset, length)
          : base64ToBytes(((await call("read_file_chunk", { path, offset, length })) as FileChunkResult).dataBase64),
      writeChunk: async (path, offset, data, truncate, more) =>
        onPageScheme()
          ? fetchWrite(path, offset, data, truncate, more === true)
          : ((await call("write_file_chunk", {
              path,
              offset,
              dataBase64: bytesToBase64(data),
              truncate,
              ...(more === true ? { more } : {}),
            })) as number),
      discardWrite: (path) => done("discard_file_write", { path }),
      hashFile: async (path) => (await call("hash_file_sha256", { path })) as FileHashResult,
      pickFiles: async () => pickedPaths(await call("plugin:dialog|open", { options: { multiple: true } })),
    },
    audio: {
      start: () => done("audio_start"),
      stop: () => done("audio_stop"),
      setMuted: (muted) => done("audio_set_muted", { muted }),
      playPcm24k: (chunkId, pcm16Base64) => call("audio_play_pcm24k", { chunkId, pcm16Base64 }),
      flushPlayback: () => call("audio_flush_playback"),
      listDevices: async () => (await call("audio_list_devices")) as AudioDevicesList,
      selectDevices: (inputId, outputId) => done("audio_select_devices", { inputId, outputId }),
      onCaptureFrame: (handler) =>
        listen<AudioCaptureFrameEvent>("zun://audio-capture", (event) => handler(event.payload)),
      onPlaybackRendered: (handler) =>
        listen<PlaybackRendered>("zun://audio-rendered", (event) => handler(event.payload)),
    },
    notifications: {
      notify: (title, body) => done("desktop_notify", { title, body }),
      notifyApproval: (title, body, approvalId) => done("desktop_notify", { title, body, approvalId }),
    },
    ...(onPageScheme() ? { links: hostLinkPort(invoke, listen) } : {}),
  };
}

function memoryMap(): { get(key: string): Promise<string | null>; set(key: string, value: string): Promise<void>; remove(key: string): Promise<void>; keys(): Promise<string[]> } {
  const entries = new Map<string, string>();
  return {
    get: async (key) => entries.get(key) ?? null,
    set: async (key, value) => {
      entries.set(key, value);
    },
    remove: async (key) => {
      entries.delete(key);
    },
    keys: async () => [...entries.keys()],
  };
}

function fileNotFound(): Error {
  return new Error("file_not_found");
}

export function createMemoryPlatformPorts(): PlatformPorts {
  const secrets = memoryMap();
  const values = memoryMap();
  const files = new Map<string, Uint8Array>();
  // Versions under way, as the core builds them: in place only after the last slice.
  const versions = new Map<string, Uint8Array>();
  const renderedHandlers = new Set<(report: PlaybackRendered) => void>();
  const nothing = async (): Promise<void> => {};
  // What a read of the stored file sees: the bytes asked for that it holds, and its size.
  const stored = (path: string, offset: number, length: number): { slice: Uint8Array; totalSize: number } => {
    const bytes = files.get(path);
    if (bytes === undefined) throw fileNotFound();
    return { slice: bytes.subarray(Math.min(offset, bytes.length), Math.min(offset + length, bytes.length)), totalSize: bytes.length };
  };

  return {
    secureStore: { getItem: secrets.get, setItem: secrets.set, deleteItem: secrets.remove },
    kv: { getItem: values.get, setItem: values.set, removeItem: values.remove, getAllKeys: values.keys },
    files: {
      readChunk: async (path, offset, length) => {
        const { slice, totalSize } = stored(path, offset, length);
        return {
          dataBase64: bytesToBase64(slice),
          bytesRead: slice.length,
          eof: offset + slice.length >= totalSize,
          totalSize,
        };
      },
      // A copy, as the core's answer is: the caller may give its buffer back.
      readSlice: async (path, offset, length) => stored(path, offset, length).slice.slice(),
      writeChunk: async (path, offset, data, truncate, more) => {
        const staged = truncate || versions.has(path);
        const previous = truncate ? new Uint8Array(0) : ((staged ? versions.get(path) : files.get(path)) ?? new Uint8Array(0));
        const next = new Uint8Array(Math.max(previous.length, offset + data.length));
        next.set(previous, 0);
        next.set(data, offset);
        versions.delete(path);
        if (staged && more === true) versions.set(path, next);
        else files.set(path, next);
        return data.length;
      },
      discardWrite: async (path) => {
        versions.delete(path);
      },
      hashFile: async (path) => {
        const bytes = files.get(path);
        if (bytes === undefined) throw fileNotFound();
        return { sha256: bytesToHex(sha256(bytes)), sizeBytes: bytes.length, name: path.slice(path.lastIndexOf("/") + 1) };
      },
      pickFiles: async () => [],
    },
    audio: {
      start: nothing,
      stop: nothing,
      setMuted: nothing,
      flushPlayback: nothing,
      selectDevices: nothing,
      listDevices: async () => ({ inputs: [], outputs: [] }),
      playPcm24k: async (chunkId) => {
        for (const handler of [...renderedHandlers]) handler({ chunkId, queuedMs: 0, flushed: false });
      },
      onPlaybackRendered: async (handler) => {
        renderedHandlers.add(handler);
        return () => {
          renderedHandlers.delete(handler);
        };
      },
      onCaptureFrame: async () => () => {},
    },
    notifications: { notify: nothing, notifyApproval: nothing },
  };
}

// The current record. Read it at each call rather than keeping a copy: the
// desktop controller replaces it once the page knows it runs in the shell.
export let platformPorts: PlatformPorts = createMemoryPlatformPorts();

export function setPlatformPorts(ports: PlatformPorts): void {
  platformPorts = ports;
}
