// Answers to the client's requests after the welcome, one function per type.
import { createHash } from "node:crypto";
import { bulkBytes } from "./bulk.js";
import { ByteChunks } from "./byteChunks.js";

const nowSec = () => Date.now() / 1000;
let replySeq = 0;

function assistantReply(connection, text) {
  const host = connection.host;
  const script = host.script;
  if (script.reply === "none") return;
  const reply = script.reply === "text" ? script.replyText : `echo: ${text}`;
  const id = `a${++replySeq}`;
  if (script.replyTyping) connection.send({ t: "typing", on: true });
  const draftId = script.replyDraft ? `draft-${id}` : undefined;
  if (draftId) connection.send({ t: "draft", id: draftId, text: reply.slice(0, Math.ceil(reply.length / 2)) });
  const message = { t: "msg", id, role: "assistant", text: reply, ts: nowSec() };
  if (draftId) message.draft_id = draftId;
  host.session().messages.push({ id, role: "assistant", text: reply, ts: message.ts });
  connection.send(message);
  if (script.replyTyping) connection.send({ t: "typing", on: false });
}

function channelsResult(connection) {
  connection.send({ t: "channels_result", ...connection.host.channels });
}

function parseCallback(data) {
  const match = /^appr:([0-9a-f]{12}):(once|deny)$/.exec(data);
  return match ? { id: match[1], choice: match[2] } : { id: data, choice: data };
}

async function sendFile(connection, frame) {
  const entry = connection.host.archive.get(frame.id);
  const req = frame.req;
  if (!entry) {
    connection.send({ t: "file_error", req, id: frame.id, message: "not found", code: "not_found" });
    return;
  }
  if (entry.error) {
    connection.send({ t: "file_error", req, id: frame.id, message: entry.error, code: entry.error });
    return;
  }
  const size = entry.data.length;
  const chunks = Math.ceil(size / entry.chunkSize);
  const sha256 = entry.badDigest ? createHash("sha256").update("not the file").digest("hex") : entry.sha256;
  const transfer = { cancelled: false };
  connection.transfers.set(req, transfer);
  connection.send({ t: "file_begin", req, id: entry.id, name: entry.name, mime: entry.mime, size, chunk_size: entry.chunkSize, chunks, sha256 });
  for (let seq = 0; seq < chunks; seq += 1) {
    if (entry.stallAfterChunks !== undefined && seq >= entry.stallAfterChunks) return;
    // Yield between chunks so a "file_cancel" or a close can stop the transfer.
    await new Promise((resolve) => setImmediate(resolve));
    if (transfer.cancelled || connection.closed) return;
    const data = entry.data.subarray(seq * entry.chunkSize, (seq + 1) * entry.chunkSize);
    connection.send({ t: "file_chunk", req, seq, data_b64: data.toString("base64") });
  }
  connection.send({ t: "file_end", req });
  connection.transfers.delete(req);
}

function uploadFailed(connection, upload, message) {
  upload.status = "failed";
  upload.chunks = [];
  upload.hash = null;
  connection.send({ t: "error", code: "bad_upload", message, id: upload.id });
}

function attachmentKind(mime, kind) {
  if (kind === "voice" || kind === "audio" || /^audio\//i.test(mime ?? "")) return "audio";
  if (/^image\//i.test(mime ?? "")) return "image";
  return "document";
}

/** The files a client's message carried, inline or uploaded before, as archived history entries. */
function archivedFromClient(host, frame) {
  const entries = [];
  for (const inline of Array.isArray(frame.attachments) ? frame.attachments : []) {
    if (typeof inline?.data_b64 !== "string") continue;
    const kind = attachmentKind(inline.mime, inline.kind);
    entries.push(
      host.archiveAttachment({
        name: String(inline.name ?? "file"),
        mime: String(inline.mime ?? "application/octet-stream"),
        data: Buffer.from(inline.data_b64, "base64"),
        kind,
        voice: inline.kind === "voice",
        durationMs: inline.duration_ms,
        role: "user",
      }),
    );
  }
  for (const id of Array.isArray(frame.attachment_ids) ? frame.attachment_ids : []) {
    const upload = host.uploads.get(id);
    if (upload?.status !== "complete") continue;
    entries.push(host.archiveAttachment({ name: upload.name, mime: upload.mime, data: upload.data, sha256: upload.sha256, kind: attachmentKind(upload.mime), role: "user" }));
  }
  return entries;
}

const MEDIA_KINDS = { image: "image", voice: "audio", document: "document" };

/**
 * An agent's picture, voice note or document on its way to the client: archived and kept in
 * the session's history like any reply, and the frame names its archive entry.
 */
export function archiveAgentMedia(host, frame) {
  const kind = MEDIA_KINDS[frame?.t];
  if (!kind || typeof frame.data_b64 !== "string") return frame;
  const data = Buffer.from(frame.data_b64, "base64");
  const voice = frame.t === "voice";
  const fallbackName = { image: "image", voice: "voice", document: "document" }[frame.t];
  const entry = host.archiveAttachment({
    id: frame.attachment_id,
    name: String(frame.name ?? fallbackName),
    mime: String(frame.mime ?? (voice ? "audio/mpeg" : "application/octet-stream")),
    data,
    kind,
    voice,
    durationMs: frame.duration_ms,
  });
  const ts = typeof frame.ts === "number" ? frame.ts : nowSec();
  const row = { id: frame.id ?? entry.id, role: "assistant", text: frame.caption ?? "", ts, attachments: [entry] };
  host.session().messages.push(row);
  return { ...frame, attachment_id: entry.id, archived: true };
}

const HANDLERS = {
  msg(connection, frame) {
    const host = connection.host;
    if (host.faults.dropAcks > 0) {
      host.faults.dropAcks -= 1;
      connection.event("ack_dropped", { id: frame.id });
    } else {
      connection.send({ t: "ack", id: frame.id });
    }
    // A message sent again under its id (its ack was lost) is the same
    // message: acknowledged again, kept and answered once.
    if (host.receivedMessageIds.has(frame.id)) {
      connection.event("msg_repeated", { id: frame.id });
      return;
    }
    host.receivedMessageIds.add(frame.id);
    const row = { id: frame.id, client_id: frame.id, role: "user", text: frame.text, ts: nowSec() };
    const attachments = archivedFromClient(host, frame);
    if (attachments.length > 0) row.attachments = attachments;
    host.session().messages.push(row);
    assistantReply(connection, frame.text ?? "");
  },
  ack() {},
  history(connection, frame) {
    const faults = connection.host.faults;
    if (frame.before_ts != null && faults.ignoreOlderHistory > 0) {
      faults.ignoreOlderHistory -= 1;
      connection.event("history_ignored", { before_ts: frame.before_ts });
      return;
    }
    const session = connection.host.session(frame.session_key ?? undefined);
    const limit = Number.isSafeInteger(frame.limit) && frame.limit > 0 ? frame.limit : 50;
    const older = frame.before_ts == null ? session.messages : session.messages.filter((m) => m.ts < frame.before_ts);
    const messages = older.slice(-limit);
    connection.send({ t: "history", session_key: session.key, messages, has_more: older.length > messages.length });
  },
  sessions(connection, frame) {
    const host = connection.host;
    const items = [...host.sessions.values()].map((s) => ({
      session_key: s.key,
      title: s.title,
      last_ts: s.messages.at(-1)?.ts ?? 0,
      active: s.key === host.currentSession,
    }));
    connection.send({ t: "sessions", items: items.slice(0, frame.limit ?? 30) });
  },
  session_open(connection, frame) {
    connection.host.session(frame.session_key);
    connection.host.currentSession = frame.session_key;
    connection.send({ t: "session_opened", session_key: frame.session_key });
  },
  search(connection, frame) {
    const q = String(frame.q ?? "").toLowerCase();
    const results = connection.host.session().messages.filter((m) => String(m.text).toLowerCase().includes(q));
    connection.send({ t: "search", q: frame.q, results: results.slice(0, frame.limit ?? 30) });
  },
  msg_status(connection, frame) {
    const known = connection.host.receivedMessageIds;
    const ids = Array.isArray(frame.ids) ? frame.ids : [];
    connection.send({ t: "msg_status_result", accepted: ids.filter((id) => known.has(id)), unknown: ids.filter((id) => !known.has(id)) });
  },
  pick(connection, frame) {
    if (frame.result_v === 1) {
      connection.send({ t: "pick_result", id: frame.id, success: true, message: "ok", model: frame.value, provider: frame.provider ?? "double" });
    }
  },
  favorites_set(connection, frame) {
    connection.host.script.favorites = frame.models;
  },
  voice_set() {},
  voice_preview() {},
  cb(connection, frame) {
    connection.send({ t: "cb_ack", ...parseCallback(String(frame.data)), success: true });
  },
  file_get(connection, frame) {
    sendFile(connection, frame).catch((failure) => connection.event("file_error", { message: failure.message }));
  },
  file_cancel(connection, frame) {
    const transfer = connection.transfers.get(frame.req);
    if (transfer) transfer.cancelled = true;
  },
  archive_list(connection, frame) {
    const entries = [...connection.host.archive.values()];
    const start = frame.cursor ? Number(frame.cursor) : 0;
    const limit = frame.limit ?? 200;
    const page = entries.slice(start, start + limit);
    connection.send({
      t: "archive_list_result",
      req: frame.req,
      items: page.map((e) => ({
        id: e.id,
        session_key: e.sessionKey,
        role: e.role,
        created_ts: e.createdTs,
        attachment: { name: e.name, mime: e.mime, size: e.data.length, available: !e.error },
      })),
      next_cursor: start + limit < entries.length ? String(start + limit) : null,
    });
  },
  media_prepare(connection, frame) {
    connection.send({ t: "media_prepared", req: frame.req, id: frame.id, ok: true });
  },
  upload_start(connection, frame) {
    // The digest takes the bytes as they come: one update of 2 GiB is refused by node:crypto.
    const hash = createHash("sha256");
    const upload = { id: frame.id, name: frame.name, mime: frame.mime, size: frame.size, seq: 0, chunks: [], received: 0, status: "receiving", sha256: null, hash };
    connection.host.uploads.set(frame.id, upload);
    connection.send({ t: "upload_ready", id: frame.id });
  },
  upload_chunk(connection, frame) {
    const upload = connection.host.uploads.get(frame.id);
    if (!upload || upload.status !== "receiving") return;
    if (connection.host.faults.badUpload) {
      connection.host.faults.badUpload = false;
      uploadFailed(connection, upload, "upload refused by the agent");
      return;
    }
    if (frame.seq !== upload.seq) {
      uploadFailed(connection, upload, `chunk ${frame.seq} out of order`);
      return;
    }
    const bytes = bulkBytes(frame);
    upload.chunks.push(bytes);
    upload.hash.update(bytes);
    upload.received += bytes.length;
    upload.seq += 1;
  },
  upload_end(connection, frame) {
    const upload = connection.host.uploads.get(frame.id);
    if (!upload || upload.status !== "receiving") return;
    if (upload.received !== upload.size) {
      uploadFailed(connection, upload, `received ${upload.received} of ${upload.size} bytes`);
      return;
    }
    upload.data = new ByteChunks(upload.chunks);
    upload.sha256 = upload.hash.digest("hex");
    upload.hash = null;
    upload.status = "complete";
    upload.chunks = [];
    connection.send({ t: "upload_complete", id: frame.id });
  },
  upload_abort(connection, frame) {
    const upload = connection.host.uploads.get(frame.id);
    if (!upload) return;
    upload.status = "aborted";
    upload.chunks = [];
    upload.hash = null;
  },
  tasks_list(connection, frame) {
    const { processes, cronjobs } = connection.host.script;
    connection.send({ t: "tasks_result", req: frame.req, processes, cronjobs });
  },
  task_action(connection, frame) {
    HANDLERS.tasks_list(connection, frame);
  },
  channels_list: channelsResult,
  channel_approval_mode_set(connection, frame) {
    connection.host.channels.send_approval_mode = frame.mode;
    channelsResult(connection);
  },
  channel_mail_save(connection, frame) {
    const id = `mail-${connection.host.channels.channels.length + 1}`;
    connection.host.channels.channels.push({ id, label: frame.label, kind: "mail", enabled: true, status: "ok", email: frame.email });
    channelsResult(connection);
  },
  channel_remove(connection, frame) {
    const channels = connection.host.channels;
    channels.channels = channels.channels.filter((c) => c.id !== frame.id);
    channelsResult(connection);
  },
  channel_mail_test: channelsResult,
  channel_tg_qr_start(connection) {
    connection.host.channels.tg_auth = { login_id: "tg-1", step: "qr", qr_url: "tg://login?token=double" };
    channelsResult(connection);
  },
  channel_tg_qr_poll: channelsResult,
  channel_tg_verify: channelsResult,
  channel_tg_start: channelsResult,
  channel_tg_test: channelsResult,
  channel_wa_start(connection, frame) {
    connection.host.channels.wa_pair = { connected: false, qr: frame.mode === "qr" ? "wa-qr-double" : undefined, pairing_code: frame.mode === "code" ? "DOUB-LE12" : undefined };
    channelsResult(connection);
  },
  channel_wa_status: channelsResult,
  devices_list(connection) {
    const items = [...connection.host.devices.values()].map((d) => ({
      device_id: d.id,
      name: d.name,
      current: d.id === connection.device.id,
      last_seen: d.lastSeen,
      paired_at: d.pairedAt,
    }));
    connection.send({ t: "devices_list_result", items });
  },
  device_revoke(connection, frame) {
    connection.host.devices.delete(frame.device_id);
    connection.send({ t: "device_revoked", device_id: frame.device_id });
  },
  transfer_ticket_create(connection, frame) {
    const { code } = connection.host.addTicket({ version: 2 });
    connection.send({ t: "transfer_ticket", req: frame.req, code });
  },
  push_read() {},
  push_token() {},
  push_prefs() {},
  background_subscribe(connection) {
    connection.send({ t: "background_capability", available: connection.host.script.backgroundAvailable });
  },
};

export function handleRequest(connection, frame) {
  const handler = Object.hasOwn(HANDLERS, frame.t) ? HANDLERS[frame.t] : null;
  if (!handler) {
    connection.send({ t: "error", code: "unknown_frame", message: `unknown frame type ${frame.t}` });
    return;
  }
  handler(connection, frame);
}
