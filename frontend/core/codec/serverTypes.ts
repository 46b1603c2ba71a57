import type { ServerFrameType } from "./catalogue";

/** The frame types (besides live frames) the client accepts from an agent host. */
export const SERVER_FRAME_TYPES = [
  "tasks_result",
  "channels_result",
  "session_opened",
  "background_capability",
  "archive_list_result",
  "media_prepared",
  "msg_status_result",
  "transfer_ticket",
  "devices_list_result",
  "device_revoked",
  "welcome",
  "paired",
  "msg",
  "typing",
  "progress",
  "image",
  "document",
  "upload_ready",
  "upload_complete",
  "approval",
  "clarify",
  "error",
  "pong",
  "draft",
  "ack",
  "history",
  "sessions",
  "search",
  "picker",
  "state",
  "cb_ack",
  "voice",
  "transcript",
  "voice_state",
  "ping",
  "rekey",
  "file_begin",
  "file_chunk",
  "file_end",
  "file_error",
  "pick_result",
] as const satisfies readonly ServerFrameType[];

// Every type of the catalogue is listed, and nothing else.
type Missing = Exclude<ServerFrameType, (typeof SERVER_FRAME_TYPES)[number]>;
const everyTypeListed: Missing extends never ? true : Missing = true;
void everyTypeListed;

const SERVER_TYPE_SET: ReadonlySet<string> = new Set(SERVER_FRAME_TYPES);

export function isServerFrameType(type: unknown): type is ServerFrameType {
  return typeof type === "string" && SERVER_TYPE_SET.has(type);
}
