// Binds an outbox to one agent's connection: it sends through the connection,
// opens the agent's queue on every welcome and follows the connection's state,
// acknowledgements and refusals.

import { readFileBase64 } from "./archiveTransfers";
import type { ChatMessage } from "./chatMessage";
import type { HistoryRow as HistoryFrameRow, InlineAttachment } from "./codec";
import { newClientId } from "./connection/client_id";
import { holdDiskFiles } from "./heldDiskFiles";
import { normaliseHistoryRows } from "./history";
import { INLINE_LIMIT, Outbox, type MessageStatusAnswer, type OutboxEntry, type OutboxFile, type OutboxStorage } from "./outbox";
import { isPageFile, pageFileBase64, releasePageFile } from "./pageFiles";
import { platformPorts } from "./platformPorts";
import { errorMessage } from "./errorMessage";

export interface OutboxSocketEvent {
  type: string;
  state?: string;
  frame?: Record<string, unknown>;
}

/** What an outbox needs of an agent connection. */
export interface OutboxConnection {
  readonly state: string;
  subscribe(listener: (event: OutboxSocketEvent) => void): () => void;
  requestMessageStatus(ids: string[]): Promise<MessageStatusAnswer>;
  sendMessage(
    text: string,
    attachments?: InlineAttachment[],
    attachmentIds?: string[],
    replyTo?: string,
    id?: string,
  ): string;
  uploadLargeFile(path: string, name: string, mime: string, size: number, onProgress?: (percent: number) => void): Promise<string>;
  runBackgroundTask<T>(name: string, task: () => Promise<T>): Promise<T>;
}

export type OutboxListener = (entries: OutboxEntry[]) => void;

/** How one file of an entry failed for good: the entry's `deliveryError` and the mark on the file. */
export interface FileFailure {
  deliveryError: string;
  fileMark: string;
}

/** What an outbox does with the files of its entries beyond reading and uploading them. */
export interface OutboxFileHooks {
  /** How far the upload of the entry's file at `index` is, in percent; `undefined` once it ended. */
  progress?(entry: OutboxEntry, index: number, percent: number | undefined): void;
  /** Words for a file that cannot go (gone, refused, unanswered). */
  describeFailure?(file: OutboxFile, error: unknown): Promise<FileFailure> | FileFailure;
}

// A link lost under an upload is no verdict on the file: it starts again
// when the link returns. Anything else about the file fails its message.
const LINK_LOST = new Set(["upload_disconnected", "disconnected", "not_connected", "live_disconnected"]);

function codeOf(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  if (typeof code === "string") return code;
  return errorMessage(error);
}

function permanent(error: unknown, message?: string): Error {
  const failure = error instanceof Error ? error : new Error(String(error));
  return Object.assign(message === undefined ? failure : new Error(message), { permanent: true, code: codeOf(error) });
}

/** Files the page holds travel inside the message whatever their size; files on disk by their size. */
function travelsInline(file: OutboxFile): boolean {
  return isPageFile(file.uri) || file.size < INLINE_LIMIT;
}

function readInline(file: OutboxFile): Promise<string> {
  return isPageFile(file.uri) ? pageFileBase64(file.uri) : readFileBase64(file.uri);
}

const REFUSAL_CODES = new Set(["bad_message", "bad_attachment", "owner_required", "forbidden"]);

/**
 * The ids under which a history page holds the person's own messages. A row
 * of the agent's that repeats one of them says nothing about the person's.
 */
function personsRowIds(rows: unknown): string[] {
  const page = Array.isArray(rows) ? (rows as HistoryFrameRow[]) : [];
  return normaliseHistoryRows(page)
    .filter((row) => row.role === "user")
    .flatMap((row) => (row.client_id === undefined ? [row.id] : [row.id, row.client_id]));
}

interface Binding {
  off: () => void;
  listeners: Set<OutboxListener>;
}

const bindings = new WeakMap<Outbox, Binding>();

function logFailure(what: string) {
  return (error: unknown) =>
    console.warn(`[Zun] outbox ${what} failed:`, errorMessage(error));
}

function replyTarget(message: ChatMessage): string | undefined {
  return typeof message.replyTo === "string" && message.replyTo !== "" ? message.replyTo : undefined;
}

async function sendFiles(
  connection: OutboxConnection,
  entry: OutboxEntry,
  hooks: OutboxFileHooks,
  inline: InlineAttachment[],
  uploaded: string[],
): Promise<void> {
  for (const [index, file] of entry.files.entries()) {
    try {
      if (travelsInline(file)) {
        inline.push({ name: file.name, mime: file.mime, data_b64: await readInline(file) });
      } else {
        const onProgress = (percent: number) => hooks.progress?.(entry, index, percent);
        hooks.progress?.(entry, index, 0);
        uploaded.push(await connection.uploadLargeFile(file.uri, file.name, file.mime, file.size, onProgress));
      }
    } catch (error) {
      // Refused before anything was written: this try does not count.
      if (codeOf(error) === "not_connected") throw Object.assign(new Error("not_connected"), { unsent: true });
      if (LINK_LOST.has(codeOf(error))) throw error;
      const described = await hooks.describeFailure?.(file, error);
      const record = entry.message.attachments?.[index];
      if (described && record) entry.message.attachments![index] = { ...record, failure: described.fileMark };
      throw permanent(error, described?.deliveryError);
    } finally {
      hooks.progress?.(entry, index, undefined);
    }
  }
}

async function sendThrough(
  connection: OutboxConnection,
  entry: OutboxEntry,
  markAttempted: () => void,
  hooks: OutboxFileHooks,
  queued: () => boolean,
): Promise<void> {
  await connection.runBackgroundTask("zun-upload", async () => {
    const { message } = entry;
    const inline: InlineAttachment[] = [];
    const uploaded: string[] = [];
    if (message.audioUri) {
      inline.push({
        name: `voice-${message.id}.m4a`,
        mime: "audio/mp4",
        kind: "voice",
        duration_ms: message.durationMs ?? 0,
        data_b64: await readFileBase64(message.audioUri),
      });
    }
    await sendFiles(connection, entry, hooks, inline, uploaded);
    // Settled while its files were read or uploaded (the agent's history holds it): it must not go again.
    if (!queued()) throw Object.assign(new Error("settled"), { unsent: true });
    if (connection.state !== "connected") throw Object.assign(new Error("not_connected"), { unsent: true });
    markAttempted();
    try {
      connection.sendMessage(message.content, inline, uploaded, replyTarget(message), message.id);
    } catch (error) {
      // Not written: a lost link waits for the next one, a refusal (a live
      // call holding the link) fails the message.
      throw Object.assign(codeOf(error) === "not_connected" ? new Error("not_connected") : permanent(error), { unsent: true });
    }
  });
}

export function createSocketOutbox(
  connection: OutboxConnection,
  storage: OutboxStorage,
  listeners: Set<OutboxListener>,
  deviceId?: string,
  hooks: OutboxFileHooks = {},
): Outbox {
  // The page holds an entry's own files, and the core its files on disk, only while the entry is queued.
  let pageFiles = new Set<string>();
  const holder = `outbox:${newClientId()}`;
  const changed = (entries: OutboxEntry[]) => {
    const uris = entries.flatMap((entry) => entry.files.map((file) => file.uri));
    const held = new Set(uris.filter(isPageFile));
    for (const uri of pageFiles) if (!held.has(uri)) releasePageFile(uri);
    pageFiles = held;
    void holdDiskFiles(holder, uris);
    listeners.forEach((listener) => listener(entries));
  };
  // A slice of an upload that went out is the queue moving, whoever shows its progress.
  const uploadHooks: OutboxFileHooks = {
    ...hooks,
    progress: (entry, index, percent) => {
      if (percent !== undefined) outbox.progressed();
      hooks.progress?.(entry, index, percent);
    },
  };
  const outbox: Outbox = new Outbox({
    storage,
    changed,
    status: (ids) => connection.requestMessageStatus(ids),
    send: (entry, markAttempted) => sendThrough(connection, entry, markAttempted, uploadHooks, () => outbox.entries.includes(entry)),
  });

  // The first history page of the current link, once read: what it proves delivered is settled.
  let firstPage: { read: Promise<void>; done: () => void } | null = null;
  const pageRead = () => {
    const page = firstPage;
    firstPage = null;
    page?.done();
  };

  const onEvent = (event: OutboxSocketEvent) => {
    const frame = event.frame ?? {};
    switch (event.type) {
      case "welcome": {
        const welcomeDevice = typeof frame.device_id === "string" ? frame.device_id : "";
        if (!welcomeDevice || (deviceId !== undefined && welcomeDevice !== deviceId)) return;
        const features = Array.isArray(frame.features) ? frame.features : [];
        pageRead();
        let proof: Promise<void> | undefined;
        // An agent that keeps history is asked for its first page after the welcome.
        if (features.includes("history")) {
          let done!: () => void;
          proof = new Promise<void>((resolve) => (done = resolve));
          firstPage = { read: proof, done };
        }
        outbox
          .open(welcomeDevice)
          .then(() => outbox.connect(features.includes("outbox_v1"), proof))
          .catch(logFailure("open"));
        return;
      }
      case "background_capability":
        if (frame.available === true) outbox.flush(true).catch(logFailure("pass"));
        return;
      case "state":
        if (event.state !== "connected") {
          pageRead();
          outbox.disconnect();
        }
        return;
      case "ack":
        if (typeof frame.id === "string") outbox.ack(frame.id).catch(logFailure("ack"));
        return;
      case "history": {
        const held = personsRowIds(frame.messages);
        const page = firstPage;
        firstPage = null;
        // After the queue this agent's welcome is opening: the page may come before it is read.
        outbox.opening
          .then(() => (held.length > 0 ? outbox.held(held) : undefined))
          .catch(logFailure("history proof"))
          .finally(() => page?.done());
        return;
      }
      case "error": {
        // A refusal of the person's own message is taken also in a plain
        // frame, which anyone on the path could have written: a forged one
        // costs a "not sent" that sending again mends, an ignored true one
        // costs the message and everything queued behind it.
        if (typeof frame.code !== "string" || !REFUSAL_CODES.has(frame.code)) return;
        // An error that answers a request is about that request, never about
        // a queued message.
        let refused = typeof frame.id === "string" && frame.id !== "" ? frame.id : undefined;
        if (refused === undefined && frame.req === undefined) {
          refused = outbox.entries.find((e) => e.message.status === "sending" && e.attempted)?.message.id;
        }
        if (refused === undefined) return;
        outbox
          .reject(refused, frame.code)
          .then(() => outbox.flush())
          .catch(logFailure("refusal"));
        return;
      }
      default:
        return;
    }
  };
  const off = connection.subscribe(onEvent);
  bindings.set(outbox, { off, listeners });
  if (deviceId !== undefined) outbox.open(deviceId).catch(logFailure("open"));
  return outbox;
}

/** The current ports' key-value store, looked up at every call. */
export const kvOutboxStorage: OutboxStorage = {
  getItem: (key) => platformPorts.kv.getItem(key),
  setItem: (key, value) => platformPorts.kv.setItem(key, value),
  removeItem: (key) => platformPorts.kv.removeItem(key),
};

export function createDeviceOutbox(
  deviceId: string,
  connection: OutboxConnection,
  storage: OutboxStorage = kvOutboxStorage,
  hooks: OutboxFileHooks = {},
): Outbox {
  return createSocketOutbox(connection, storage, new Set(), deviceId, hooks);
}

export function disposeDeviceOutbox(outbox: Outbox): void {
  const binding = bindings.get(outbox);
  if (binding) {
    binding.off();
    binding.listeners.clear();
    bindings.delete(outbox);
  }
  outbox.disconnect();
  outbox.dispose();
}

/** The listener set of a bound outbox, for the active-outbox delegate. */
export function outboxListeners(outbox: Outbox): Set<OutboxListener> | undefined {
  return bindings.get(outbox)?.listeners;
}
