// The frames a client and an agent host exchange over one agent connection,
// as types. Live voice frames are in ../live; the two relay-room messages of
// the desktop QR login and the plain probe texts are not agent frames.
//
// Agent-host frames keep every member they arrive with (the codec passes
// unknown members through), so each carries an index signature of unknowns.
// The codec checks only some types (see checks.ts); for the others these types
// say what a well-behaved agent host sends, and a reader that relies on a
// member checks it before use.

import type { RelayEntry } from "../agentStore";
import type { EncryptedEnvelope } from "../crypto/envelope";
import type { LiveClientFrame, LiveServerFrame } from "../live/frames";

/** Seconds since the epoch; fractions allowed. */
export type WireSeconds = number;

export interface FavoriteModel {
  id: string;
  provider: string;
}

export type FileErrorCode =
  | "disabled"
  | "not_found"
  | "forbidden"
  | "unavailable"
  | "busy"
  | "too_large"
  | "bad_request";

/** Inline attachment of a client "msg". */
export interface InlineAttachment {
  name: string;
  mime: string;
  data_b64: string;
  kind?: string;
  duration_ms?: number;
}

/** A history attachment after the codec has normalised it. */
export interface HistoryAttachment {
  id: string;
  kind: "image" | "document" | "audio";
  name: string;
  mime: string;
  size: number;
  archived: true;
  available: boolean;
  voice?: boolean;
  durationMs?: number;
  caption?: string;
}

export interface Choice {
  label?: unknown;
  data: string;
  [member: string]: unknown;
}

// ---- client to agent host --------------------------------------------------

export interface PairFrameV1 {
  t: "pair";
  v: 1;
  ticket: string;
  device_name: string;
}
export interface PairFrameV2 {
  t: "pair";
  v: 2;
  ticket: string;
  device_name: string;
  cpk: string;
}
export interface HelloFrameV1 {
  t: "hello";
  v: 1;
  device_key: string;
  device_name: string;
  app_version: string;
  upgrade_e2e?: true;
}
export interface HelloFrameV2 {
  t: "hello";
  v: 2;
  device_id: string;
  nonce_c: string;
  mac: string;
  device_name: string;
  app_version: string;
  lan_plaintext?: true;
}
export interface ClientMessageFrame {
  t: "msg";
  id: string;
  text: string;
  attachments?: InlineAttachment[];
  attachment_ids?: string[];
  reply_to?: string;
}
export interface CallbackFrame {
  t: "cb";
  data: string;
}

type Req = { req: string };

/** Every frame type the client writes, with its members besides `t`. */
export interface ClientFrameMembers {
  pair: Omit<PairFrameV1, "t"> | Omit<PairFrameV2, "t">;
  hello: Omit<HelloFrameV1, "t"> | Omit<HelloFrameV2, "t">;
  rekey: { cpk: string };
  ping: Record<string, never>;
  pong: Record<string, never>;
  msg: Omit<ClientMessageFrame, "t">;
  ack: { id: string };
  cb: { data: string };
  history: { session_key: string | null; before_ts: WireSeconds | null; limit: number };
  sessions: { limit: number };
  session_open: { session_key: string };
  search: { q: string; limit: number };
  msg_status: { ids: string[] };
  pick: { id: string; value: string; provider?: string; result_v?: 1 };
  favorites_set: { models: FavoriteModel[] };
  voice_set: { id: string };
  voice_preview: { id: string };
  file_get: Req & { id: string };
  file_cancel: Req;
  archive_list: Req & { cursor: string | null; limit: number };
  media_prepare: Req & { id: string; manifest: unknown };
  upload_start: { id: string; name: string; mime: string; size: number };
  upload_chunk: { id: string; seq: number; data_b64: string };
  upload_end: { id: string };
  upload_abort: { id: string };
  tasks_list: Req;
  task_action: Req & { action: "process_kill" | "cron_pause" | "cron_resume"; target_id: string };
  channels_list: Req;
  channel_approval_mode_set: Req & { mode: "chat" | "voice" | "always" };
  channel_mail_save: Req & {
    provider: "custom";
    label: string;
    email: string;
    password: string;
    imap_host: string;
    imap_port: number;
    smtp_host: string;
    smtp_port: number;
  };
  channel_mail_test: Req & { id: string };
  channel_remove: Req & { id: string };
  channel_tg_qr_start: Req & Record<string, unknown>;
  channel_tg_qr_poll: Req & { login_id: string };
  channel_tg_verify: Req & { login_id: string; password: string } & Record<string, unknown>;
  channel_tg_start: Req & Record<string, unknown>;
  channel_tg_test: Req & { id: string };
  channel_wa_start: Req & { mode: "qr" } | Req & { mode: "code"; phone: string };
  channel_wa_status: Req & { id?: string };
  devices_list: Record<string, never>;
  device_revoke: { device_id: string };
  transfer_ticket_create: Req;
  push_read: Record<string, never>;
  push_token: { token: string; platform: "desktop" };
  push_prefs: Record<string, unknown>;
  background_subscribe: Record<string, never>;
}
export type ClientFrameType = keyof ClientFrameMembers;
export type ClientFrameOf<T extends ClientFrameType> = { t: T } & ClientFrameMembers[T];
export type ClientFrame = { [T in ClientFrameType]: ClientFrameOf<T> }[ClientFrameType];

// ---- agent host to client ---------------------------------------------------

type Open = { [member: string]: unknown };

export interface ServerMessage extends Open {
  id?: string;
  role?: "user" | "assistant";
  text?: string;
  ts?: WireSeconds;
  reply_to?: string | null;
  attachments?: unknown;
  queued?: boolean;
  task?: boolean;
  draft_id?: string;
}
/** Where a stored row of a live voice call's transcript came from. */
export interface HistoryLiveRef {
  conversation_id: string;
  event_id: string;
  event_kind: string;
}
export interface HistoryRow extends ServerMessage {
  client_id?: string;
  live?: HistoryLiveRef;
  attachments: HistoryAttachment[];
}
export interface TaskProcess extends Open {
  id: string;
  label: string;
  pid: number;
  uptime_sec: number;
}
export interface CronJob extends Open {
  id: string;
  name: string;
  schedule: string;
  enabled: boolean;
  next_run?: string | number | null;
  last_run?: string | number | null;
  last_status?: string | null;
}
export interface PickerModel extends Open {
  id: string;
  label: string;
  contextWindow?: number;
  supportsReasoning?: boolean;
}
export interface ChannelEntry extends Open {
  id: string;
  label: string;
  kind: string;
  enabled: boolean;
  status: string;
  last_error?: string;
  email?: string;
}
export interface MediaFrame extends Open {
  id?: string;
  attachment_id?: string;
  data_b64?: string;
  url?: string;
  mime?: string;
  name?: string;
  size?: number;
  caption?: string;
  archived?: boolean;
  ts?: WireSeconds;
  queued?: boolean;
  duration_ms?: number;
  preview?: boolean;
}

/** Every frame type an agent host may send, with its members besides `t`. */
export interface ServerFrameMembers {
  welcome: Open & {
    device_id: string;
    agent_name?: string;
    features: string[];
    voice?: unknown;
    favorites?: FavoriteModel[];
    session_key?: string;
    relay_server?: string | null;
    local_server?: string | null;
    relays?: RelayEntry[];
    lan_plaintext?: boolean;
  };
  paired: Open & { device_id: string; device_key?: string; spk?: string; cpk?: string };
  rekey: Open & { spk: string };
  ping: Open;
  pong: Open;
  error: Open & { code: string; message: string; req?: string; id?: string };
  msg: ServerMessage;
  ack: Open & { id: string };
  typing: Open & { on: boolean; status?: string };
  draft: Open & { id: string; text: string };
  progress: Open;
  transcript: Open & { for_id: string; text: string };
  voice_state: Open & { voice?: unknown };
  image: MediaFrame;
  document: MediaFrame;
  voice: MediaFrame;
  approval: Open & { id: string; description?: string; command?: string; choices: Choice[] };
  clarify: Open & { id: string; question?: string; choices: Choice[] };
  cb_ack: Open & { id?: string; choice?: string; success?: boolean };
  state: Open & {
    provider?: string;
    model?: string;
    reasoning?: string;
    favorites?: FavoriteModel[];
    cache_timer?: unknown;
  };
  history: Open & { session_key?: string | null; messages: HistoryRow[]; has_more?: boolean };
  sessions: Open & { items: Array<Open & { session_key: string; title?: string; last_ts?: WireSeconds; active?: boolean }> };
  session_opened: Open & { session_key: string };
  search: Open;
  msg_status_result: Open & { accepted: string[]; unknown: string[] };
  picker: Open & {
    kind: string;
    id: string;
    providers: Array<Open & { slug: string; models: PickerModel[] }>;
  };
  pick_result: Open & { id: string; success: boolean; message: string; model?: string; provider?: string };
  file_begin: Open & {
    req: string;
    id: string;
    name: string;
    mime: string;
    size: number;
    chunk_size: number;
    chunks: number;
    sha256: string;
  };
  file_chunk: Open & { req: string; seq: number; data_b64: string };
  file_end: Open & { req: string };
  file_error: Open & { req: string; id: string; message: string; code: FileErrorCode };
  archive_list_result: Open & {
    req: string;
    items: Array<
      Open & {
        id: string;
        session_key: string;
        role: string;
        created_ts: WireSeconds;
        attachment: Open & { name: string; mime: string; size: number; available: boolean };
      }
    >;
    next_cursor: string | null;
  };
  media_prepared: Open & { req: string };
  upload_ready: Open & { id: string };
  upload_complete: Open & { id: string };
  tasks_result: Open & { req: string; processes: TaskProcess[]; cronjobs: CronJob[]; error?: string };
  channels_result: Open & {
    send_approval_mode?: string;
    channels: ChannelEntry[];
    tg_auth?: Open & { login_id: string; step: "qr" | "2fa"; qr_url?: string };
    wa_pair?: Open & { connected: boolean; channel_id?: string; qr?: string; pairing_code?: string };
  };
  devices_list_result: Open & {
    items: Array<Open & { device_id: string; name: string; current: boolean; last_seen: WireSeconds; paired_at: WireSeconds }>;
  };
  device_revoked: Open;
  transfer_ticket: Open;
  background_capability: Open & { available: boolean };
}
export type ServerFrameType = keyof ServerFrameMembers;
export type ServerFrameOf<T extends ServerFrameType> = { t: T } & ServerFrameMembers[T];
export type ServerFrame = { [T in ServerFrameType]: ServerFrameOf<T> }[ServerFrameType];

// ---- on the wire -------------------------------------------------------------

/** What the client writes: a frame, a live frame, or the envelope of either once encryption is on. */
export type ClientWireFrame = ClientFrame | LiveClientFrame | EncryptedEnvelope;
/** What an agent host writes: a frame, a live frame, or the envelope of either. */
export type ServerWireFrame = ServerFrame | LiveServerFrame | EncryptedEnvelope;
