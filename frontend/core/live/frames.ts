// The catalogue of live voice frames and their checks. Outgoing frames are held
// to an exact shape (no member the agent would not expect); incoming frames have
// their listed members checked and everything else passed through.

import {
  type JsonObject,
  MAX_TEXT,
  isBoolean,
  isCount,
  isObject,
  isPresent,
  isShortText,
  isText,
} from "../valueRules";
import { MAX_CAPTURE_SAMPLES, payloadSamples } from "./pcm";

export const LIVE_SCHEMA = "LIVE_SCHEMA";
/** Highest session or generation epoch: the agent's epochs must fit a client frame. */
export const MAX_LIVE_EPOCH = 2 ** 31;
/** Padded base64 length of 1,600 samples (3,200 bytes). */
export const MAX_CLIENT_AUDIO_TEXT = 4268;

export interface LiveAudioFormat {
  sample_rate: number;
  channels: number;
  encoding: "pcm_s16le";
}

export const INPUT_FORMAT: Readonly<{ sample_rate: 16000; channels: 1; encoding: "pcm_s16le" }> =
  Object.freeze({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le" });
export const OUTPUT_SAMPLE_RATE = 24000;

export interface LiveHeader {
  v: 1;
  live_session_id: string;
  connection_epoch: number;
}

export interface LiveGeneration {
  generation_epoch: number;
  response_id: string;
}

// ---- client to agent -------------------------------------------------------

export interface LiveStartFrame {
  t: "live.start";
  v: 1;
  request_id: string;
  audio_caps: LiveAudioFormat;
  locale_hint?: string;
  voice_name?: string;
  requested_conversation_id?: string;
}
export interface LiveClientAudioFrame extends LiveHeader {
  t: "live.audio";
  seq: number;
  capture_samples: number;
  sample_rate: 16000;
  channels: 1;
  encoding: "pcm_s16le";
  data_b64: string;
}
export interface LiveStopFrame extends LiveHeader {
  t: "live.stop";
  request_id: string;
  reason?: string;
}
export interface LiveMuteFrame extends LiveHeader {
  t: "live.mute";
  request_id: string;
  muted: boolean;
}
export interface LivePlayedFrame extends LiveHeader, LiveGeneration {
  t: "live.played";
  played_through_sample: number;
  last_seq: number;
  complete: boolean;
}
export interface LiveClientInterruptFrame extends LiveHeader, LiveGeneration {
  t: "live.interrupt";
  reason: string;
}
export interface LiveResumeFrame extends LiveHeader {
  t: "live.resume";
  request_id: string;
}
export interface LiveActivityFrame extends LiveHeader {
  t: "live.activity";
  request_id: string;
  phase: "start" | "end";
}
export interface LiveClientReceiptFrame extends LiveHeader {
  t: "live.receipt";
  request_id: string;
  cursor: number;
  payload_digest?: string;
}
export type LiveClientFrame =
  | LiveStartFrame
  | LiveClientAudioFrame
  | LiveStopFrame
  | LiveMuteFrame
  | LivePlayedFrame
  | LiveClientInterruptFrame
  | LiveResumeFrame
  | LiveActivityFrame
  | LiveClientReceiptFrame;

// ---- agent to client -------------------------------------------------------

interface LiveServerBase {
  v: 1;
  [member: string]: unknown;
}
interface LiveServerHeader extends LiveServerBase {
  live_session_id: string;
  connection_epoch: number;
}
export interface LiveErrorFrame extends LiveServerBase {
  t: "live.error";
  reason: string;
  retryable: boolean;
  live_session_id?: unknown;
  connection_epoch?: unknown;
}
export interface LiveClosedFrame extends LiveServerBase {
  t: "live.closed";
  reason: string;
  live_session_id?: unknown;
  connection_epoch?: unknown;
}
export interface LiveReadyFrame extends LiveServerHeader {
  t: "live.ready";
  request_id: string;
  conversation_id: string;
  model: string;
  context_revision: string | number;
  input_format: LiveAudioFormat;
  output_format: LiveAudioFormat;
}
export interface LiveServerAudioFrame extends LiveServerHeader, LiveGeneration {
  t: "live.audio";
  seq: number;
  sample_offset: number;
  sample_end: number;
  sample_rate: 24000;
  encoding: "pcm_s16le";
  data_b64: string;
}
export interface LiveServerInterruptFrame extends LiveServerHeader, LiveGeneration {
  t: "live.interrupt";
  reason: string;
  flush: boolean;
}
export interface LiveTranscriptFrame extends LiveServerHeader, LiveGeneration {
  t: "live.transcript";
  role: "user" | "assistant";
  revision: number;
  status: "partial" | "final" | "incomplete";
  text: string;
  committed: boolean;
  correlation: string;
  source_model: string;
  turn_id: string | null;
}
export interface LiveStateFrame extends LiveServerHeader {
  t: "live.state";
  state: string;
  detail?: string;
  active_tasks?: number;
  queued_tasks?: number;
  awaiting_approval?: boolean;
  generation_epoch?: number;
  response_id?: string;
  gap?: unknown;
}
export interface LiveRevisionFrame extends LiveServerHeader {
  t: "live.revision";
  event_id: string;
  revision: number;
  disposition: "evidence_only";
  input_status: "incomplete";
  correlation: "unproven";
}
export interface LiveAckFrame extends LiveServerHeader {
  t: "live.ack" | "live.receipt";
  phase: "committed";
  event_id: string;
  canonical_message_ids: Array<string | number>;
  response_ids?: string[];
  cursor?: number;
}
export type LiveServerFrame =
  | LiveErrorFrame
  | LiveClosedFrame
  | LiveReadyFrame
  | LiveServerAudioFrame
  | LiveServerInterruptFrame
  | LiveTranscriptFrame
  | LiveStateFrame
  | LiveRevisionFrame
  | LiveAckFrame;

// ---- rules -----------------------------------------------------------------

type Rule = (value: unknown) => boolean;
interface Field {
  rule: Rule;
  optional?: boolean;
}
type FieldTable = Record<string, Field>;

const required = (rule: Rule): Field => ({ rule });
const optional = (rule: Rule): Field => ({ rule, optional: true });
const exactly =
  (expected: unknown): Rule =>
  (value) =>
    value === expected;
const oneOf =
  (...choices: unknown[]): Rule =>
  (value) =>
    choices.includes(value);
const count =
  (from = 0, max = Number.MAX_SAFE_INTEGER): Rule =>
  (value) =>
    isCount(value, from) && value <= max;
const text =
  (max = MAX_TEXT): Rule =>
  (value) =>
    isText(value, max);
const stringUpTo =
  (max: number): Rule =>
  (value) =>
    typeof value === "string" && value.length <= max;
const epoch: Rule = count(1, MAX_LIVE_EPOCH);
const shortText: Rule = isShortText;
const boolean: Rule = isBoolean;
const listOf =
  (item: Rule): Rule =>
  (value) =>
    Array.isArray(value) && value.every(item);

const exactInputFormat: Rule = (value) =>
  isObject(value) &&
  Object.keys(value).length === 3 &&
  value.sample_rate === INPUT_FORMAT.sample_rate &&
  value.channels === INPUT_FORMAT.channels &&
  value.encoding === INPUT_FORMAT.encoding;
const format =
  (sampleRate: number): Rule =>
  (value) =>
    isObject(value) &&
    value.sample_rate === sampleRate &&
    value.channels === 1 &&
    value.encoding === "pcm_s16le";

function schemaError(): Error {
  return new Error(LIVE_SCHEMA);
}

function checkFields(frame: JsonObject, fields: FieldTable): void {
  for (const [key, field] of Object.entries(fields)) {
    if (!isPresent(frame, key)) {
      if (field.optional) continue;
      throw schemaError();
    }
    if (!field.rule(frame[key])) throw schemaError();
  }
}

/** The payload must decode ("PCM_FORMAT" otherwise) to exactly `expected` samples; it is checked, not decoded. */
function checkPayloadSamples(payload: string, expected: number): void {
  if (payloadSamples(payload) !== expected) throw schemaError();
}

const CLIENT_HEADER: FieldTable = {
  live_session_id: required(shortText),
  connection_epoch: required(epoch),
};

const CLIENT_FIELDS: Record<LiveClientFrame["t"], FieldTable> = {
  "live.start": {
    request_id: required(shortText),
    audio_caps: required(exactInputFormat),
    locale_hint: optional(shortText),
    voice_name: optional(text(64)),
    requested_conversation_id: optional(shortText),
  },
  "live.audio": {
    seq: required(count()),
    capture_samples: required(count(1, MAX_CAPTURE_SAMPLES)),
    sample_rate: required(exactly(INPUT_FORMAT.sample_rate)),
    channels: required(exactly(1)),
    encoding: required(exactly("pcm_s16le")),
    data_b64: required(stringUpTo(MAX_CLIENT_AUDIO_TEXT)),
  },
  "live.stop": { request_id: required(shortText), reason: optional(shortText) },
  "live.mute": { request_id: required(shortText), muted: required(boolean) },
  "live.played": {
    generation_epoch: required(epoch),
    response_id: required(shortText),
    played_through_sample: required(count()),
    last_seq: required(count()),
    complete: required(boolean),
  },
  "live.interrupt": {
    generation_epoch: required(epoch),
    response_id: required(shortText),
    reason: required(shortText),
  },
  "live.resume": { request_id: required(shortText) },
  "live.activity": { request_id: required(shortText), phase: required(oneOf("start", "end")) },
  "live.receipt": {
    request_id: required(shortText),
    cursor: required(count()),
    payload_digest: optional((value) => typeof value === "string" && /^[0-9a-f]{64}$/.test(value)),
  },
};

function isClientType(type: unknown): type is LiveClientFrame["t"] {
  return typeof type === "string" && Object.hasOwn(CLIENT_FIELDS, type);
}

/** Refuses ("LIVE_SCHEMA", or "PCM_FORMAT" for an undecodable payload) any frame the agent must not receive. */
export function validateLiveClient(frame: unknown): asserts frame is LiveClientFrame {
  if (!isObject(frame) || !isClientType(frame.t) || frame.v !== 1) throw schemaError();
  const fields: FieldTable =
    frame.t === "live.start" ? CLIENT_FIELDS[frame.t] : { ...CLIENT_HEADER, ...CLIENT_FIELDS[frame.t] };
  for (const key of Object.keys(frame)) {
    if (key !== "t" && key !== "v" && !Object.hasOwn(fields, key) && frame[key] !== undefined) {
      throw schemaError();
    }
  }
  checkFields(frame, fields);
  if (frame.t === "live.audio") {
    checkPayloadSamples(frame.data_b64 as string, frame.capture_samples as number);
  }
}

const SERVER_HEADER: FieldTable = {
  live_session_id: required(text()),
  connection_epoch: required(epoch),
};
const SERVER_GENERATION: FieldTable = {
  generation_epoch: required(epoch),
  response_id: required(text()),
};
const ACK_FIELDS: FieldTable = {
  phase: required(exactly("committed")),
  event_id: required(text()),
  canonical_message_ids: required(listOf((item) => isText(item) || isCount(item))),
  response_ids: optional(listOf(text())),
  cursor: optional(count()),
};

const SERVER_FIELDS: Record<LiveServerFrame["t"], FieldTable> = {
  "live.error": { reason: required(text()), retryable: required(boolean) },
  "live.closed": { reason: required(text()) },
  "live.ready": {
    ...SERVER_HEADER,
    request_id: required(text()),
    conversation_id: required(text()),
    model: required(text()),
    context_revision: required((value) => isText(value) || isCount(value)),
    input_format: required(format(INPUT_FORMAT.sample_rate)),
    output_format: required(format(OUTPUT_SAMPLE_RATE)),
  },
  "live.audio": {
    ...SERVER_HEADER,
    ...SERVER_GENERATION,
    seq: required(count()),
    sample_offset: required(count()),
    sample_end: required(count()),
    sample_rate: required(exactly(OUTPUT_SAMPLE_RATE)),
    encoding: required(exactly("pcm_s16le")),
    data_b64: required((value) => typeof value === "string"),
  },
  "live.interrupt": {
    ...SERVER_HEADER,
    ...SERVER_GENERATION,
    reason: required(text()),
    flush: required(boolean),
  },
  "live.transcript": {
    ...SERVER_HEADER,
    ...SERVER_GENERATION,
    role: required(oneOf("user", "assistant")),
    revision: required(count(1)),
    status: required(oneOf("partial", "final", "incomplete")),
    text: required(stringUpTo(MAX_TEXT)),
    committed: required(boolean),
    correlation: required(text()),
    source_model: required(text()),
    turn_id: required((value) => value === null || isText(value)),
  },
  "live.state": {
    ...SERVER_HEADER,
    state: required(text()),
    detail: optional(stringUpTo(MAX_TEXT)),
    active_tasks: optional(count(0, 64)),
    queued_tasks: optional(count(0, 64)),
    awaiting_approval: optional(boolean),
  },
  "live.revision": {
    live_session_id: required(shortText),
    connection_epoch: required(epoch),
    event_id: required(text(256)),
    revision: required(count(1)),
    disposition: required(exactly("evidence_only")),
    input_status: required(exactly("incomplete")),
    correlation: required(exactly("unproven")),
  },
  "live.ack": { ...SERVER_HEADER, ...ACK_FIELDS },
  "live.receipt": { ...SERVER_HEADER, ...ACK_FIELDS },
};

function isServerType(type: unknown): type is LiveServerFrame["t"] {
  return typeof type === "string" && Object.hasOwn(SERVER_FIELDS, type);
}

/** The agent's live frame, checked; throws "LIVE_SCHEMA" (or "PCM_FORMAT" for a bad payload). */
export function parseLiveServer(value: unknown): LiveServerFrame {
  if (!isObject(value) || !isServerType(value.t) || value.v !== 1) throw schemaError();
  checkFields(value, SERVER_FIELDS[value.t]);
  if (value.t === "live.state" && isPresent(value, "generation_epoch")) {
    checkFields(value, SERVER_GENERATION);
  }
  if (value.t === "live.audio") {
    const offset = value.sample_offset as number;
    const end = value.sample_end as number;
    checkPayloadSamples(value.data_b64 as string, end - offset);
  }
  return value as LiveServerFrame;
}
