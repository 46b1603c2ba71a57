// Checks and normalisation of the few agent-host frame types whose content the
// client relies on. Every other member passes through untouched. A check never
// repairs a frame: it returns it (or a normalised copy) or throws the type's text.

import { base64ToBytes } from "../base64";
import { type JsonObject, isBoolean, isCount, isFiniteNumber, isObject, statedFileSize } from "../valueRules";
import type { FileErrorCode, HistoryAttachment, ServerFrameType } from "./catalogue";

export const FILE_ERROR_CODES: ReadonlySet<FileErrorCode> = new Set([
  "disabled",
  "not_found",
  "forbidden",
  "unavailable",
  "busy",
  "too_large",
  "bad_request",
]);
export const ARCHIVE_ID_PATTERN = /^[a-zA-Z0-9_-]{1,128}$/;
export const MAX_DOWNLOAD_CHUNK_BYTES = 524_288;
/** Padded base64 length of the largest chunk. */
export const MAX_DOWNLOAD_CHUNK_TEXT = 699_052;
export const MAX_FILE_REQ_LENGTH = 64;

const SHA256_HEX = /^[0-9a-fA-F]{64}$/;
const ATTACHMENT_KINDS: ReadonlySet<string> = new Set(["image", "document", "audio"]);

function fail(text: string): never {
  throw new Error(text);
}

const isString = (value: unknown): value is string => typeof value === "string";
const isNonEmptyString = (value: unknown): value is string => isString(value) && value.length > 0;
const isAbsentOrNull = (value: unknown): boolean => value === undefined || value === null;

function isCanonicalBase64(text: string): boolean {
  try {
    base64ToBytes(text);
    return true;
  } catch {
    return false;
  }
}

function withChoices(frame: JsonObject): JsonObject {
  const choices = Array.isArray(frame.choices)
    ? frame.choices.filter((choice) => isObject(choice) && isString(choice.data))
    : [];
  return { ...frame, choices };
}

function isProcess(value: unknown): boolean {
  return (
    isObject(value) &&
    isNonEmptyString(value.id) &&
    isString(value.label) &&
    isCount(value.pid, 1) &&
    isFiniteNumber(value.uptime_sec) &&
    value.uptime_sec >= 0
  );
}

function isRunTime(value: unknown): boolean {
  return isAbsentOrNull(value) || isString(value) || isFiniteNumber(value);
}

function isCronJob(value: unknown): boolean {
  return (
    isObject(value) &&
    isNonEmptyString(value.id) &&
    isString(value.name) &&
    isString(value.schedule) &&
    isBoolean(value.enabled) &&
    isRunTime(value.next_run) &&
    isRunTime(value.last_run) &&
    (isAbsentOrNull(value.last_status) || isString(value.last_status))
  );
}

function checkTasksResult(frame: JsonObject): JsonObject {
  const ok =
    isNonEmptyString(frame.req) &&
    Array.isArray(frame.processes) &&
    Array.isArray(frame.cronjobs) &&
    (frame.error === undefined || isString(frame.error)) &&
    frame.processes.every(isProcess) &&
    frame.cronjobs.every(isCronJob);
  return ok ? frame : fail("Invalid tasks result");
}

function checkSessionOpened(frame: JsonObject): JsonObject {
  return isString(frame.session_key) && /\S/.test(frame.session_key) ? frame : fail("Invalid session key");
}

function checkPickResult(frame: JsonObject): JsonObject {
  const ok =
    isNonEmptyString(frame.id) &&
    isBoolean(frame.success) &&
    isString(frame.message) &&
    (!frame.success || (isNonEmptyString(frame.model) && isNonEmptyString(frame.provider)));
  return ok ? frame : fail("Invalid model selection result");
}

function checkFileBegin(frame: JsonObject): JsonObject {
  const { size, chunk_size: chunkSize, chunks } = frame;
  const ok =
    isNonEmptyString(frame.id) &&
    isString(frame.name) &&
    isString(frame.mime) &&
    isCount(size) &&
    isCount(chunkSize, 1) &&
    chunkSize <= MAX_DOWNLOAD_CHUNK_BYTES &&
    isCount(chunks) &&
    chunks === Math.ceil(size / chunkSize) &&
    isString(frame.sha256) &&
    SHA256_HEX.test(frame.sha256);
  return ok ? frame : fail("Invalid file metadata");
}

function checkFileChunk(frame: JsonObject): JsonObject {
  const data = frame.data_b64;
  const ok =
    isCount(frame.seq) && isString(data) && data.length <= MAX_DOWNLOAD_CHUNK_TEXT && isCanonicalBase64(data);
  return ok ? frame : fail("Invalid file chunk");
}

function checkFileError(frame: JsonObject): JsonObject {
  const ok =
    isNonEmptyString(frame.id) &&
    isString(frame.message) &&
    isString(frame.code) &&
    FILE_ERROR_CODES.has(frame.code as FileErrorCode);
  return ok ? frame : fail("Invalid file error");
}

function checkFileFrame(next: (frame: JsonObject) => JsonObject) {
  return (frame: JsonObject): JsonObject => {
    const req = frame.req;
    if (!isNonEmptyString(req) || req.length > MAX_FILE_REQ_LENGTH) fail("Invalid file correlation");
    return next(frame);
  };
}

/**
 * An archived attachment the client can fetch, or null when the entry is not
 * one. Its size is the agent's claim: one that cannot be true (negative,
 * fractional, huge) is kept as unknown (0), and the file is fetched as one of
 * unknown size, never dropped for it.
 */
export function normaliseHistoryAttachment(value: unknown): HistoryAttachment | null {
  if (!isObject(value) || value.archived !== true) return null;
  const { id, kind, name, mime, size, available } = value;
  if (!isString(id) || !ARCHIVE_ID_PATTERN.test(id)) return null;
  if (!isString(kind) || !ATTACHMENT_KINDS.has(kind)) return null;
  if (!isString(name) || !isString(mime) || !isBoolean(available)) return null;
  const attachment: HistoryAttachment = {
    id,
    kind: kind as HistoryAttachment["kind"],
    name,
    mime,
    size: statedFileSize(size) ?? 0,
    archived: true,
    available,
  };
  if (isBoolean(value.voice)) attachment.voice = value.voice;
  if (isFiniteNumber(value.duration_ms) && value.duration_ms > 0) {
    attachment.durationMs = Math.round(value.duration_ms);
  }
  if (isString(value.caption)) attachment.caption = value.caption;
  return attachment;
}

function normaliseHistory(frame: JsonObject): JsonObject {
  if (!Array.isArray(frame.messages)) fail("Invalid history");
  const messages = frame.messages.filter(isObject).map((row) => ({
    ...row,
    attachments: Array.isArray(row.attachments)
      ? row.attachments.map(normaliseHistoryAttachment).filter((item) => item !== null)
      : [],
  }));
  return { ...frame, messages };
}

/** The per-type step of decoding; types without an entry are returned as parsed. */
export const SERVER_FRAME_CHECKS: Partial<Record<ServerFrameType, (frame: JsonObject) => JsonObject>> = {
  approval: withChoices,
  clarify: withChoices,
  tasks_result: checkTasksResult,
  session_opened: checkSessionOpened,
  pick_result: checkPickResult,
  file_begin: checkFileFrame(checkFileBegin),
  file_chunk: checkFileFrame(checkFileChunk),
  file_error: checkFileFrame(checkFileError),
  file_end: checkFileFrame((frame) => frame),
  history: normaliseHistory,
};
