import { describe, expect, it } from "vitest";
import { callbackFrame, helloFrame, helloV2Frame, messageFrame, pairFrame, pairingServerKey } from "./builders";
import type { ClientFrameType, ServerFrameType } from "./catalogue";
import { decodeFrame, encodeFrame } from "./codec";
import { SERVER_FRAME_TYPES } from "./serverTypes";

const SHA = "a".repeat(64);

/** The smallest frame of each server type that passes its check. */
const VALID: Record<ServerFrameType, Record<string, unknown>> = {
  tasks_result: { req: "r", processes: [], cronjobs: [] },
  channels_result: {},
  session_opened: { session_key: "s" },
  background_capability: {},
  archive_list_result: {},
  media_prepared: {},
  msg_status_result: {},
  transfer_ticket: {},
  devices_list_result: {},
  device_revoked: {},
  welcome: {},
  paired: {},
  msg: {},
  typing: {},
  progress: {},
  image: {},
  document: {},
  upload_ready: {},
  upload_complete: {},
  approval: {},
  clarify: {},
  error: {},
  pong: {},
  draft: {},
  ack: {},
  history: { messages: [] },
  sessions: {},
  search: {},
  picker: {},
  state: {},
  cb_ack: {},
  voice: {},
  transcript: {},
  voice_state: {},
  ping: {},
  rekey: {},
  file_begin: { req: "r", id: "f", name: "n", mime: "m", size: 0, chunk_size: 1, chunks: 0, sha256: SHA },
  file_chunk: { req: "r", seq: 0, data_b64: "" },
  file_end: { req: "r" },
  file_error: { req: "r", id: "f", message: "m", code: "busy" },
  pick_result: { id: "p", success: false, message: "" },
};

const CLIENT_ONLY: ClientFrameType[] = [
  "pair", "hello", "cb", "session_open", "msg_status", "pick", "favorites_set", "voice_set", "voice_preview",
  "file_get", "file_cancel", "archive_list", "media_prepare", "upload_start", "upload_chunk", "upload_end",
  "upload_abort", "tasks_list", "task_action", "channels_list", "channel_approval_mode_set", "channel_mail_save",
  "channel_mail_test", "channel_remove", "channel_tg_qr_start", "channel_tg_qr_poll", "channel_tg_verify",
  "channel_tg_start", "channel_tg_test", "channel_wa_start", "channel_wa_status", "devices_list", "device_revoke",
  "transfer_ticket_create", "push_read", "push_token", "push_prefs", "background_subscribe",
];

function outcome(text: string): string {
  try {
    decodeFrame(text);
    return "ok";
  } catch (failure) {
    return (failure as Error).message;
  }
}
const frameText = (t: unknown, members: Record<string, unknown> = {}) => JSON.stringify({ t, ...members });

describe("decodeFrame: types", () => {
  it("lists 41 agent-host types", () => {
    expect(SERVER_FRAME_TYPES).toHaveLength(41);
    expect(new Set(SERVER_FRAME_TYPES).size).toBe(41);
  });

  it.each(SERVER_FRAME_TYPES.map((t) => [t]))("accepts %s", (t) => {
    expect(decodeFrame(frameText(t, VALID[t])).t).toBe(t);
  });

  it.each(CLIENT_ONLY.map((t) => [t]))("refuses the client-only type %s", (t) => {
    expect(outcome(frameText(t))).toBe(`Unknown Zun frame type: ${t}`);
  });

  it.each([
    ["a JSON list", "[1,2]", "Invalid Zun frame"],
    ["null", "null", "Invalid Zun frame"],
    ["an object without t", '{"type":"msg"}', "Invalid Zun frame"],
    ["a number as t", '{"t":5}', "Unknown Zun frame type: 5"],
    ["a list as t", '{"t":["msg"]}', "Unknown Zun frame type: msg"],
    ["null as t", '{"t":null}', "Unknown Zun frame type: null"],
    ["an envelope", '{"t":"e","n":"x","c":"y"}', "Unknown Zun frame type: e"],
    ["a live frame with a bad shape", '{"t":"live.closed","v":2,"reason":"x"}', "LIVE_SCHEMA"],
    ["a client-only live frame", '{"t":"live.start","v":1,"request_id":"q","audio_caps":{"sample_rate":16000,"channels":1,"encoding":"pcm_s16le"}}', "LIVE_SCHEMA"],
    ["__proto__ as t", '{"t":"__proto__"}', "Unknown Zun frame type: __proto__"],
    ["an object as t", '{"t":{}}', "Unknown Zun frame type: ?"],
    ["a sentence as t", '{"t":"Pair again at example.org"}', "Unknown Zun frame type: ?"],
    ["a long name as t", JSON.stringify({ t: "x".repeat(65) }), "Unknown Zun frame type: ?"],
  ])("%s", (_name, text, expected) => {
    expect(outcome(text)).toBe(expected);
  });

  it("names a type that cannot be turned into text instead of failing with a TypeError", () => {
    expect(outcome('{"t":{"toString":1}}')).toMatch(/^Unknown Zun frame type: /);
  });

  it("passes JSON syntax errors on", () => {
    expect(() => decodeFrame("{")).toThrow(SyntaxError);
  });

  it("hands live frames to the live checker", () => {
    expect(decodeFrame('{"t":"live.closed","v":1,"reason":"user"}')).toEqual({ t: "live.closed", v: 1, reason: "user" });
  });
});

describe("decodeFrame: per-type checks", () => {
  const proc = { id: "p1", label: "job", pid: 42, uptime_sec: 1.5 };
  const cron = { id: "c1", name: "n", schedule: "* * * * *", enabled: true, next_run: 1.5, last_run: null, last_status: null };
  const tasks = (members: Record<string, unknown>) => frameText("tasks_result", { req: "r", processes: [proc], cronjobs: [cron], ...members });
  const begin = (members: Record<string, unknown>) => frameText("file_begin", { ...VALID.file_begin, ...members });
  const chunk = (data: unknown) => frameText("file_chunk", { req: "r", seq: 0, data_b64: data });

  it.each([
    ["a full tasks result", tasks({}), "ok"],
    ["tasks with an error text", tasks({ error: "x" }), "ok"],
    ["tasks with an empty req", tasks({ req: "" }), "Invalid tasks result"],
    ["tasks with pid 0", tasks({ processes: [{ ...proc, pid: 0 }] }), "Invalid tasks result"],
    ["tasks with a negative uptime", tasks({ processes: [{ ...proc, uptime_sec: -1 }] }), "Invalid tasks result"],
    ["tasks with a cron run time object", tasks({ cronjobs: [{ ...cron, last_run: {} }] }), "Invalid tasks result"],
    ["tasks with a numeric last status", tasks({ cronjobs: [{ ...cron, last_status: 1 }] }), "Invalid tasks result"],
    ["tasks whose processes are not a list", tasks({ processes: {} }), "Invalid tasks result"],
    ["tasks with a null error", tasks({ error: null }), "Invalid tasks result"],
    ["a cron job with a text next run and no last run or status", tasks({ cronjobs: [{ id: "c", name: "n", schedule: "s", enabled: false, next_run: "soon" }] }), "ok"],
    ["a cron job without enabled", tasks({ cronjobs: [{ ...cron, enabled: undefined }] }), "Invalid tasks result"],
    ["a process with a fractional pid", tasks({ processes: [{ ...proc, pid: 1.5 }] }), "Invalid tasks result"],
    ["a successful pick with an empty model", frameText("pick_result", { id: "p", success: true, message: "", model: "", provider: "x" }), "Invalid model selection result"],
    ["a pick result without message", frameText("pick_result", { id: "p", success: false }), "Invalid model selection result"],
    ["a blank session key", frameText("session_opened", { session_key: " \t" }), "Invalid session key"],
    ["a missing session key", frameText("session_opened"), "Invalid session key"],
    ["a failed pick without model", frameText("pick_result", { id: "p", success: false, message: "no" }), "ok"],
    ["a successful pick without provider", frameText("pick_result", { id: "p", success: true, message: "", model: "m" }), "Invalid model selection result"],
    ["a successful pick", frameText("pick_result", { id: "p", success: true, message: "", model: "m", provider: "x" }), "ok"],
    ["an empty file", begin({ size: 0, chunk_size: 524_288, chunks: 0 }), "ok"],
    ["1,000,000 bytes in 4 chunks of 262,144", begin({ size: 1_000_000, chunk_size: 262_144, chunks: 4 }), "ok"],
    ["1,000,000 bytes in 3 chunks of 262,144", begin({ size: 1_000_000, chunk_size: 262_144, chunks: 3 }), "Invalid file metadata"],
    ["1,048,576 bytes in 4 chunks of 262,144", begin({ size: 1_048_576, chunk_size: 262_144, chunks: 4 }), "ok"],
    ["1,048,577 bytes in 4 chunks of 262,144", begin({ size: 1_048_577, chunk_size: 262_144, chunks: 4 }), "Invalid file metadata"],
    ["an empty file announcing one chunk", begin({ size: 0, chunk_size: 1, chunks: 1 }), "Invalid file metadata"],
    ["a chunk size of 524,289", begin({ size: 1, chunk_size: 524_289, chunks: 1 }), "Invalid file metadata"],
    ["a chunk size of 0", begin({ size: 0, chunk_size: 0, chunks: 0 }), "Invalid file metadata"],
    ["an upper-case digest", begin({ sha256: "A".repeat(64) }), "ok"],
    ["a short digest", begin({ sha256: "a".repeat(63) }), "Invalid file metadata"],
    ["a begin with a 65-character req", begin({ req: "r".repeat(65) }), "Invalid file correlation"],
    ["an end with a 65-character req", frameText("file_end", { req: "r".repeat(65) }), "Invalid file correlation"],
    ["an end with a 64-character req", frameText("file_end", { req: "r".repeat(64) }), "ok"],
    ["an error without req", frameText("file_error", { id: "f", message: "m", code: "busy" }), "Invalid file correlation"],
    ["an error with an unknown code", frameText("file_error", { req: "r", id: "f", message: "m", code: "gone" }), "Invalid file error"],
    ["an error with an empty id", frameText("file_error", { req: "r", id: "", message: "m", code: "busy" }), "Invalid file error"],
    ["a chunk whose req is a number", frameText("file_chunk", { req: 1, seq: 0, data_b64: "" }), "Invalid file correlation"],
    ["a padded chunk", chunk("AAE="), "ok"],
    ["an unpadded chunk", chunk("AAE"), "Invalid file chunk"],
    ["a chunk with non-zero unused bits", chunk("AAF="), "Invalid file chunk"],
    ["a chunk with a line break", chunk("AAAA\nAAAA"), "Invalid file chunk"],
    ["a chunk of 699,052 characters", chunk("A".repeat(699_052)), "ok"],
    ["a chunk of 699,056 characters", chunk("A".repeat(699_056)), "Invalid file chunk"],
    ["a chunk with a negative seq", frameText("file_chunk", { req: "r", seq: -1, data_b64: "" }), "Invalid file chunk"],
    ["history without messages", frameText("history", { messages: {} }), "Invalid history"],
  ])("%s", (_name, text, expected) => {
    expect(outcome(text)).toBe(expected);
  });

  it("keeps only choices that are objects with a text data", () => {
    const frame = decodeFrame(frameText("approval", { id: "a", choices: ["yes", { label: "no data" }, { label: "ok", data: "d" }] }));
    expect(frame).toEqual({ t: "approval", id: "a", choices: [{ label: "ok", data: "d" }] });
    expect(decodeFrame(frameText("clarify", { id: "c", choices: "x" }))).toMatchObject({ choices: [] });
    expect(decodeFrame(frameText("clarify", { id: "c" }))).toMatchObject({ choices: [] });
  });

  it("normalises history rows and their archived attachments", () => {
    const good = { archived: true, id: "att_1", kind: "audio", name: "v.ogg", mime: "audio/ogg", size: 10, available: true, extra: 1 };
    const frame = decodeFrame(
      frameText("history", {
        has_more: false,
        messages: [
          "not a row",
          null,
          { id: "m1", text: "hi" },
          {
            id: "m2",
            attachments: [
              { ...good, voice: true, duration_ms: 1499.6, caption: "c" },
              { ...good, duration_ms: 0, voice: "yes" },
              { ...good, kind: "video" },
              { ...good, archived: 1 },
              { ...good, id: "bad id" },
              { ...good, id: "x".repeat(129) },
              { ...good, available: undefined },
              // A size that cannot be true is not known: the file is still listed.
              ...[-5, 2 ** 60, 1.5, "10", 3 * 2 ** 30].map((size) => ({ ...good, id: `size_${String(size).replace(".", "_")}`, size })),
            ],
          },
        ],
      }),
    );
    expect(frame).toEqual({
      t: "history",
      has_more: false,
      messages: [
        { id: "m1", text: "hi", attachments: [] },
        {
          id: "m2",
          attachments: [
            { id: "att_1", kind: "audio", name: "v.ogg", mime: "audio/ogg", size: 10, archived: true, available: true, voice: true, durationMs: 1500, caption: "c" },
            { id: "att_1", kind: "audio", name: "v.ogg", mime: "audio/ogg", size: 10, archived: true, available: true },
            ...["size_-5", "size_1152921504606847000", "size_1_5", "size_10", "size_3221225472"].map((id) => ({
              id,
              kind: "audio",
              name: "v.ogg",
              mime: "audio/ogg",
              size: 0,
              archived: true,
              available: true,
            })),
          ],
        },
      ],
    });
  });

  it("copies agent rows without letting __proto__ change a prototype", () => {
    const frame = decodeFrame('{"t":"history","messages":[{"id":"m","__proto__":{"polluted":true}}]}') as {
      messages: Array<Record<string, unknown>>;
    };
    const row = frame.messages[0]!;
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
    expect(row.polluted).toBeUndefined();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("builders", () => {
  it.each([
    ["pair v1", pairFrame("  ab12cd34 ", "Zun Desktop"), '{"t":"pair","v":1,"ticket":"AB12CD34","device_name":"Zun Desktop"}'],
    ["pair v2", pairFrame("ab12cd34", "D", "CPK"), '{"t":"pair","v":2,"ticket":"AB12CD34","device_name":"D","cpk":"CPK"}'],
    ["hello v1", helloFrame("KEY", "D"), '{"t":"hello","v":1,"device_key":"KEY","device_name":"D","app_version":"1.0.0"}'],
    ["hello v1 upgrade", helloFrame("KEY", "D", "1.0.0-desktop", true), '{"t":"hello","v":1,"device_key":"KEY","device_name":"D","app_version":"1.0.0-desktop","upgrade_e2e":true}'],
    ["hello v2", helloV2Frame("dev", "N", "M", "D"), '{"t":"hello","v":2,"device_id":"dev","nonce_c":"N","mac":"M","device_name":"D","app_version":"1.0.0"}'],
    ["hello v2 plain LAN", helloV2Frame("dev", "N", "M", "D", "1.0.0-desktop", true), '{"t":"hello","v":2,"device_id":"dev","nonce_c":"N","mac":"M","device_name":"D","app_version":"1.0.0-desktop","lan_plaintext":true}'],
    ["msg with empty lists", messageFrame("id1", "hi", [], [], ""), '{"t":"msg","id":"id1","text":"hi"}'],
    ["msg with everything", messageFrame("id1", "", [{ name: "a", mime: "b", data_b64: "" }], ["u1"], "m0"), '{"t":"msg","id":"id1","text":"","attachments":[{"name":"a","mime":"b","data_b64":""}],"attachment_ids":["u1"],"reply_to":"m0"}'],
    ["cb", callbackFrame("appr:1"), '{"t":"cb","data":"appr:1"}'],
  ])("%s", (_name, frame, expected) => {
    expect(encodeFrame(frame)).toBe(expected);
  });

  it("knows no pairing key", () => {
    expect(pairingServerKey("wss://relay.example/ws", "ab12cd34")).toBeUndefined();
  });
});
