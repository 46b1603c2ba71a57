// Binds an outbox to one agent's connection: it sends through the connection,
// opens the agent's queue on every welcome and follows the connection's state,
// acknowledgements and refusals.

import { readFileBase64 } from "./archiveTransfers";
import type { ChatMessage } from "./chatMessage";
import type { InlineAttachment } from "./codec";
import { INLINE_LIMIT, Outbox, type MessageStatusAnswer, type OutboxEntry, type OutboxStorage } from "./outbox";
import { platformPorts } from "./platformPorts";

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

const REFUSAL_CODES = new Set(["bad_message", "bad_attachment", "owner_required", "forbidden"]);

interface Binding {
  off: () => void;
  listeners: Set<OutboxListener>;
}

const bindings = new WeakMap<Outbox, Binding>();

function logFailure(what: string) {
  return (error: unknown) =>
    console.warn(`[Zun] outbox ${what} failed:`, error instanceof Error ? error.message : String(error));
}

function replyTarget(message: ChatMessage): string | undefined {
  return typeof message.replyTo === "string" && message.replyTo !== "" ? message.replyTo : undefined;
}

async function sendThrough(connection: OutboxConnection, entry: OutboxEntry, markAttempted: () => void): Promise<void> {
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
    for (const file of entry.files) {
      if (file.size < INLINE_LIMIT) {
        inline.push({ name: file.name, mime: file.mime, data_b64: await readFileBase64(file.uri) });
      } else {
        uploaded.push(await connection.uploadLargeFile(file.uri, file.name, file.mime, file.size));
      }
    }
    if (connection.state !== "connected") throw new Error("not_connected");
    markAttempted();
    connection.sendMessage(message.content, inline, uploaded, replyTarget(message), message.id);
  });
}

export function createSocketOutbox(
  connection: OutboxConnection,
  storage: OutboxStorage,
  listeners: Set<OutboxListener>,
  deviceId?: string,
): Outbox {
  const outbox = new Outbox({
    storage,
    changed: (entries) => listeners.forEach((listener) => listener(entries)),
    status: (ids) => connection.requestMessageStatus(ids),
    send: (entry, markAttempted) => sendThrough(connection, entry, markAttempted),
  });

  const onEvent = (event: OutboxSocketEvent) => {
    const frame = event.frame ?? {};
    switch (event.type) {
      case "welcome": {
        const welcomeDevice = typeof frame.device_id === "string" ? frame.device_id : "";
        if (!welcomeDevice || (deviceId !== undefined && welcomeDevice !== deviceId)) return;
        const features = Array.isArray(frame.features) ? frame.features : [];
        outbox
          .open(welcomeDevice)
          .then(() => outbox.connect(features.includes("outbox_v1")))
          .catch(logFailure("open"));
        return;
      }
      case "background_capability":
        if (frame.available === true) outbox.flush(true).catch(logFailure("pass"));
        return;
      case "state":
        if (event.state !== "connected") outbox.disconnect();
        return;
      case "ack":
        if (typeof frame.id === "string") outbox.ack(frame.id).catch(logFailure("ack"));
        return;
      case "error": {
        // Anyone on the path can write a plain error: it never refuses a queued message.
        if (frame.unverified === true) return;
        if (typeof frame.code !== "string" || !REFUSAL_CODES.has(frame.code)) return;
        // An error that answers a request is about that request, never about
        // a queued message.
        let refused = typeof frame.id === "string" && frame.id !== "" ? frame.id : undefined;
        if (refused === undefined && frame.req === undefined) {
          refused = outbox.entries.find((e) => e.message.status === "sending" && e.attempted)?.message.id;
        }
        if (refused === undefined) return;
        outbox
          .reject(refused)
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
): Outbox {
  return createSocketOutbox(connection, storage, new Set(), deviceId);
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
