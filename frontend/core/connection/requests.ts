// The operations through which the rest of the client talks to an agent:
// frames written at once, and requests that wait for their reply.
import { newClientId } from "./client_id";
import { callbackFrame, isRelayUrl, messageFrame } from "./deps";
import type { SocketCore } from "./socket_core";
import { asFrame, codeError, errorText, type Frame, type OutgoingAttachment, type SocketEvent } from "./types";

const ARCHIVE_PAGE_LIMIT = 200;
const ARCHIVE_LIST_TIMEOUT_MS = 30_000;
const STATUS_TIMEOUT_MS = 10_000;
const MEDIA_PREPARE_TIMEOUT_MS = 15_000;
const TASK_ACTIONS = new Set(["process_kill", "cron_pause", "cron_resume"]);
const CALLBACK_ONCE_PATTERN = /^appr:[0-9a-f]{12}:(once|deny)$/;

/** Said when a frame with a password would cross a link that is not protected. */
export const UNPROTECTED_LINK_TEXT = "Соединение с агентом не защищено: пароль не отправлен";

export type MediaPrepareError = Error & { permanent: boolean };

function isBlank(value: unknown): boolean {
  return typeof value !== "string" || value.trim() === "";
}

function features(socket: SocketCore): string[] {
  const list = socket.getWelcome()?.features;
  return Array.isArray(list) ? list.filter((f): f is string => typeof f === "string") : [];
}

interface ReplyWait {
  frame: Frame;
  req?: string;
  matches(event: SocketEvent): boolean;
  timeoutMs: number;
  timeoutCode: string;
  disconnectedCode: string;
  /** The failure for an agent "error" that answers this request. */
  errorFor?: (frame: Frame) => Error;
}

/**
 * Writes one frame and waits for the event that answers it. Settles once:
 * stops listening and cancels its timer whichever way it ends.
 */
function waitForReply(socket: SocketCore, wait: ReplyWait): Promise<Frame> {
  return new Promise<Frame>((resolve, reject) => {
    let settled = false;
    let unsubscribe: (() => void) | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      if (timer !== null) clearTimeout(timer);
      unsubscribe?.();
      outcome();
    };
    const listener = (event: SocketEvent) => {
      if (event.type === "state") {
        if (event.state !== "connected") finish(() => reject(codeError(wait.disconnectedCode)));
        return;
      }
      if (!("frame" in event)) return;
      if (event.type === "error" && wait.req !== undefined && event.frame.req === wait.req) {
        const frame = event.frame;
        finish(() => reject(wait.errorFor ? wait.errorFor(frame) : codeError(String(frame.code ?? "error"))));
        return;
      }
      if (wait.matches(event)) {
        const frame = event.frame;
        finish(() => resolve(frame));
      }
    };
    const off = socket.subscribe(listener);
    if (settled) {
      off();
      return;
    }
    unsubscribe = off;
    timer = setTimeout(() => finish(() => reject(codeError(wait.timeoutCode))), wait.timeoutMs);
    try {
      socket.send(wait.frame);
    } catch (error) {
      finish(() => reject(error));
    }
  });
}

const MEDIA_DENIED = /owner_required|unauthorized|forbidden|revoked/i;
const MEDIA_STORAGE = /quota|storage|archive_full|archive_low_disk/i;
const MEDIA_SIZE = /size/i;
const MEDIA_PERMANENT =
  /quota|size|bad_|invalid|integrity|conflict|revoked|forbidden|unauthorized|owner_required|archive_full|archive_error|archive_low_disk/i;

export function mediaPrepareError(frame: Frame): MediaPrepareError {
  const code = typeof frame.code === "string" ? frame.code : "";
  const message = typeof frame.message === "string" ? frame.message : "";
  const text = `${code}:${message}`;
  let reason: string;
  if (MEDIA_DENIED.test(text)) reason = "media_access_denied";
  else if (MEDIA_STORAGE.test(text)) reason = "media_storage_full";
  else if (MEDIA_SIZE.test(text)) reason = "media_file_too_large";
  else reason = message || code;
  return Object.assign(new Error(reason), { permanent: MEDIA_PERMANENT.test(text) });
}

/** Whether a frame carrying a password may cross the current link. */
function linkProtected(socket: SocketCore): boolean {
  const address = socket.getActiveServer();
  const sealed = socket.wire.encryptor !== null && !socket.wire.plainInForce({ address, authenticated: socket.authenticated });
  return sealed || (address.startsWith("wss://") && !isRelayUrl(address));
}

export const requestOperations = {
  sendMessage(
    this: SocketCore,
    text: string,
    attachments?: OutgoingAttachment[] | null,
    attachmentIds?: string[] | null,
    replyTo?: string | null,
    id?: string | null,
  ): string {
    const trimmed = text.trim();
    if (trimmed === "" && !attachments?.length && !attachmentIds?.length) throw codeError("empty_message");
    const messageId = id || newClientId();
    this.send(asFrame(messageFrame(messageId, trimmed, attachments ?? undefined, attachmentIds ?? undefined, replyTo ?? undefined)));
    if (trimmed === "/new" || trimmed.startsWith("/model ")) this.clearCacheTimer();
    return messageId;
  },

  sendText(this: SocketCore, text: string): string {
    return this.sendMessage(text);
  },

  sendVoice(this: SocketCore, base64: string, durationMs: number): string {
    return this.sendMessage("", [
      { name: `voice-${Date.now()}.m4a`, mime: "audio/mp4", data_b64: base64, kind: "voice", duration_ms: durationMs },
    ]);
  },

  sendCallback(this: SocketCore, data: string): void {
    this.send(asFrame(callbackFrame(data)));
  },

  sendPick(this: SocketCore, id: string, value: string | null, provider?: string | null): void {
    this.send({
      t: "pick",
      id,
      value,
      ...(provider ? { provider } : {}),
      ...(features(this).includes("picker_result_v1") ? { result_v: 1 } : {}),
    });
    if (value !== null && value !== undefined) this.clearCacheTimer();
  },

  setFavorites(this: SocketCore, models: { id: string; provider: string }[]): void {
    this.send({ t: "favorites_set", models });
  },

  /** Returns the request's `req`, which an error answering it names. */
  requestHistory(this: SocketCore, sessionKey: string | null = null, beforeTs: number | null = null, limit = 50): string {
    const req = newClientId();
    this.send({ t: "history", req, session_key: sessionKey, before_ts: beforeTs, limit });
    return req;
  },

  requestSessions(this: SocketCore, limit = 30): void {
    this.send({ t: "sessions", limit });
  },

  openSession(this: SocketCore, sessionKey: string): void {
    if (isBlank(sessionKey)) throw new Error("Invalid session key");
    this.send({ t: "session_open", session_key: sessionKey });
  },

  markPushRead(this: SocketCore): void {
    this.send({ t: "push_read" });
  },

  requestTasks(this: SocketCore): string {
    const req = newClientId();
    this.send({ t: "tasks_list", req });
    return req;
  },

  sendTaskAction(this: SocketCore, action: string, targetId: string): string {
    if (!TASK_ACTIONS.has(action) || isBlank(targetId)) throw codeError("invalid_task_action");
    const req = newClientId();
    this.send({ t: "task_action", req, action, target_id: targetId });
    return req;
  },

  requestChannels(this: SocketCore): string {
    const req = newClientId();
    this.send({ t: "channels_list", req });
    return req;
  },

  setChannelApprovalMode(this: SocketCore, mode: string): string {
    const req = newClientId();
    this.send({ t: "channel_approval_mode_set", req, mode });
    return req;
  },

  saveMailChannel(this: SocketCore, config: Record<string, unknown>): string {
    if (!linkProtected(this)) throw new Error(UNPROTECTED_LINK_TEXT);
    const req = newClientId();
    this.send({ ...config, t: "channel_mail_save", req });
    return req;
  },

  testMailChannel(this: SocketCore, config: Record<string, unknown>): string {
    const req = newClientId();
    this.send({ ...config, t: "channel_mail_test", req });
    return req;
  },

  removeChannel(this: SocketCore, id: string): string {
    if (isBlank(id)) throw codeError("invalid_channel_id");
    const req = newClientId();
    this.send({ t: "channel_remove", req, id });
    return req;
  },

  startTelegramQrLogin(this: SocketCore, options: Record<string, unknown> = {}): string {
    const req = newClientId();
    this.send({ ...options, t: "channel_tg_qr_start", req });
    return req;
  },

  pollTelegramQrLogin(this: SocketCore, loginId: string): string {
    const req = newClientId();
    this.send({ t: "channel_tg_qr_poll", req, login_id: loginId });
    return req;
  },

  verifyTelegramLogin(this: SocketCore, options: Record<string, unknown>): string {
    if (!linkProtected(this)) throw new Error(UNPROTECTED_LINK_TEXT);
    const req = newClientId();
    this.send({ ...options, t: "channel_tg_verify", req });
    return req;
  },

  startWhatsAppPairing(this: SocketCore, options: Record<string, unknown>): string {
    const req = newClientId();
    this.send({ ...options, t: "channel_wa_start", req });
    return req;
  },

  startTelegramLogin(this: SocketCore, options: Record<string, unknown> = {}): string {
    const req = newClientId();
    this.send({ ...options, t: "channel_tg_start", req });
    return req;
  },

  testTelegramChannel(this: SocketCore, id: string): string {
    const req = newClientId();
    this.send({ t: "channel_tg_test", req, id });
    return req;
  },

  pollWhatsAppStatus(this: SocketCore, id?: string | null): string {
    const req = newClientId();
    this.send({ t: "channel_wa_status", req, ...(id !== undefined && id !== null ? { id } : {}) });
    return req;
  },

  requestDevicesList(this: SocketCore): void {
    this.send({ t: "devices_list" });
  },

  revokeDevice(this: SocketCore, deviceId: string): void {
    this.send({ t: "device_revoke", device_id: deviceId });
  },

  setVoice(this: SocketCore, id: string): void {
    this.send({ t: "voice_set", id });
  },

  previewVoice(this: SocketCore, id: string): void {
    this.send({ t: "voice_preview", id });
  },

  sendPushToken(this: SocketCore, token: string): void {
    this.send({ t: "push_token", token, platform: "desktop" });
  },

  sendPushPrefs(this: SocketCore, prefs: Record<string, unknown>): void {
    this.send({ ...prefs, t: "push_prefs" });
  },

  searchMessages(this: SocketCore, q: string, limit = 30): void {
    this.send({ t: "search", q, limit });
  },

  requestTransferTicket(this: SocketCore): string {
    const req = newClientId();
    this.send({ t: "transfer_ticket_create", req });
    return req;
  },

  async requestArchivePage(this: SocketCore, cursor: string | null = null): Promise<Frame> {
    if (!features(this).includes("archive_list_v1")) throw codeError("archive_list_unsupported");
    const req = newClientId();
    return waitForReply(this, {
      frame: { t: "archive_list", req, cursor, limit: ARCHIVE_PAGE_LIMIT },
      req,
      matches: (event) => event.type === "archive_list_result" && "frame" in event && event.frame.req === req,
      timeoutMs: ARCHIVE_LIST_TIMEOUT_MS,
      timeoutCode: "archive_list_timeout",
      disconnectedCode: "disconnected",
    });
  },

  async requestMessageStatus(this: SocketCore, ids: string[]): Promise<Frame> {
    const asked = new Set(ids);
    const exactly = (list: unknown) => Array.isArray(list) && list.every((id) => asked.has(id as string));
    return waitForReply(this, {
      frame: { t: "msg_status", ids },
      matches: (event) => {
        if (event.type !== "msg_status_result" || !("frame" in event)) return false;
        const { accepted, unknown } = event.frame;
        if (!exactly(accepted) || !exactly(unknown)) return false;
        const answered = new Set([...(accepted as string[]), ...(unknown as string[])]);
        return answered.size === asked.size;
      },
      timeoutMs: STATUS_TIMEOUT_MS,
      timeoutCode: "status_timeout",
      disconnectedCode: "status_disconnected",
    });
  },

  async prepareBackgroundMedia(this: SocketCore, id: string, manifest: unknown): Promise<Frame> {
    if (!features(this).includes("background_media_v1")) throw codeError("unsupported");
    const req = newClientId();
    return waitForReply(this, {
      frame: { t: "media_prepare", req, id, manifest },
      req,
      matches: (event) => event.type === "media_prepared" && "frame" in event && event.frame.req === req,
      timeoutMs: MEDIA_PREPARE_TIMEOUT_MS,
      timeoutCode: "media_prepare_timeout",
      disconnectedCode: "disconnected",
      errorFor: mediaPrepareError,
    });
  },

  /** Answers an approval once; without a live connection through a side connection. */
  async sendCallbackOnce(this: SocketCore, data: string): Promise<void> {
    if (!CALLBACK_ONCE_PATTERN.test(data)) throw codeError("invalid_callback");
    if (this.getState() === "connected") {
      try {
        this.sendCallback(data);
        return;
      } catch {
        // the side connection below delivers it instead
      }
    }
    const stored = await this.getStoredConnection();
    if (!stored) throw codeError("pairing_required");
    await this.sendCallbackThroughSideConnection(stored, data);
  },
};

export type RequestOperations = typeof requestOperations;

export { errorText };
