import { describe, expect, it } from "vitest";
import { INPUT_FORMAT, parseLiveServer, validateLiveClient } from "./frames";
import { decodePCM, validatePCM } from "./pcm";
import { HEADER, agentAudio, pcmText, readyFrame } from "./testFrames";

const start = { t: "live.start", v: 1, request_id: "req-1", audio_caps: { ...INPUT_FORMAT } };
const clientAudio = (samples: number, overrides: Record<string, unknown> = {}) => ({
  t: "live.audio",
  ...HEADER,
  seq: 0,
  capture_samples: samples,
  sample_rate: 16000,
  channels: 1,
  encoding: "pcm_s16le",
  data_b64: pcmText(samples),
  ...overrides,
});
const played = {
  t: "live.played",
  ...HEADER,
  generation_epoch: 1,
  response_id: "r1",
  played_through_sample: 480,
  last_seq: 0,
  complete: false,
};

function outcome(run: () => unknown): string {
  try {
    run();
    return "ok";
  } catch (failure) {
    return (failure as Error).message;
  }
}

describe("validateLiveClient", () => {
  it.each([
    ["a plain start", start, "ok"],
    ["a start with every optional member", { ...start, locale_hint: "ru-RU", voice_name: "v".repeat(64), requested_conversation_id: "c" }, "ok"],
    ["a start with an extra key", { ...start, seq: 0 }, "LIVE_SCHEMA"],
    ["a start carrying a session header", { ...start, ...HEADER }, "LIVE_SCHEMA"],
    ["a start whose caps have a fourth key", { ...start, audio_caps: { ...INPUT_FORMAT, bits: 16 } }, "LIVE_SCHEMA"],
    ["a voice name of 65 characters", { ...start, voice_name: "v".repeat(65) }, "LIVE_SCHEMA"],
    ["a request id of 129 characters", { ...start, request_id: "r".repeat(129) }, "LIVE_SCHEMA"],
    ["v 2", { ...start, v: 2 }, "LIVE_SCHEMA"],
    ["an unknown type", { ...start, t: "live.bogus" }, "LIVE_SCHEMA"],
    ["not an object", ["live.start"], "LIVE_SCHEMA"],
    ["audio of 1,600 samples", clientAudio(1600), "ok"],
    ["audio of 1,601 samples", clientAudio(1601), "LIVE_SCHEMA"],
    ["audio text of 4,268 characters", clientAudio(1600, { data_b64: pcmText(1600) }), "ok"],
    ["audio text of 4,269 characters", clientAudio(1600, { data_b64: pcmText(1600) + "A" }), "LIVE_SCHEMA"],
    ["audio whose payload has another sample count", clientAudio(320, { data_b64: pcmText(319) }), "LIVE_SCHEMA"],
    ["audio whose payload is not canonical base64", clientAudio(1, { data_b64: "AQA" }), "PCM_FORMAT"],
    ["audio whose payload is empty", clientAudio(1, { data_b64: "" }), "PCM_FORMAT"],
    ["audio at 24 kHz", clientAudio(320, { sample_rate: 24000 }), "LIVE_SCHEMA"],
    ["audio without its header", { ...clientAudio(320), live_session_id: undefined }, "LIVE_SCHEMA"],
    ["connection epoch 2^31", { ...played, connection_epoch: 2 ** 31 }, "ok"],
    ["connection epoch 2^31 + 1", { ...played, connection_epoch: 2 ** 31 + 1 }, "LIVE_SCHEMA"],
    ["connection epoch 0", { ...played, connection_epoch: 0 }, "LIVE_SCHEMA"],
    ["a played frame with a fraction", { ...played, last_seq: 0.5 }, "LIVE_SCHEMA"],
    ["generation epoch 2^31", { ...played, generation_epoch: 2 ** 31 }, "ok"],
    ["generation epoch 2^31 + 1", { ...played, generation_epoch: 2 ** 31 + 1 }, "LIVE_SCHEMA"],
    ["a stop with a reason", { t: "live.stop", ...HEADER, request_id: "req-1-stop", reason: "user" }, "ok"],
    ["a mute without muted", { t: "live.mute", ...HEADER, request_id: "req-1-mute-1" }, "LIVE_SCHEMA"],
    ["an interrupt", { t: "live.interrupt", ...HEADER, generation_epoch: 2, response_id: "r", reason: "local_speech" }, "ok"],
    ["a receipt with an upper-case digest", { t: "live.receipt", ...HEADER, request_id: "q", cursor: 0, payload_digest: "A".repeat(64) }, "LIVE_SCHEMA"],
  ])("%s", (_name, frame, expected) => {
    expect(outcome(() => validateLiveClient(frame))).toBe(expected);
  });
});

describe("parseLiveServer", () => {
  const transcript = {
    t: "live.transcript",
    ...HEADER,
    generation_epoch: 1,
    response_id: "r1",
    role: "assistant",
    revision: 1,
    status: "partial",
    text: "",
    committed: false,
    correlation: "c",
    source_model: "m",
    turn_id: null,
  };
  const ack = { t: "live.ack", ...HEADER, phase: "committed", event_id: "e", canonical_message_ids: ["m1", 7] };

  it.each([
    ["a ready frame", readyFrame(), "ok"],
    ["a ready frame whose formats carry extra keys", readyFrame({ input_format: { ...INPUT_FORMAT, bits: 16 } as never }), "ok"],
    ["a ready frame with an output at 16 kHz", readyFrame({ output_format: { ...INPUT_FORMAT } }), "LIVE_SCHEMA"],
    ["a ready frame with epoch 2^31 + 1", readyFrame({ connection_epoch: 2 ** 31 + 1 }), "LIVE_SCHEMA"],
    ["agent audio", agentAudio(0, 0, 480), "ok"],
    ["agent audio whose range says 479 for 480 samples", agentAudio(0, 0, 480, { sample_end: 479 }), "LIVE_SCHEMA"],
    ["agent audio with an end before its offset", agentAudio(0, 10, 1, { sample_end: 9 }), "LIVE_SCHEMA"],
    ["agent audio with an odd byte count", agentAudio(0, 0, 1, { data_b64: "AAAA" }), "PCM_FORMAT"],
    ["agent audio with a generation epoch above 2^31", agentAudio(0, 0, 1, { generation_epoch: 2 ** 31 + 1 }), "LIVE_SCHEMA"],
    ["agent audio with a payload over 128,000 characters", agentAudio(0, 0, 1, { data_b64: "AAAA".repeat(32_001) }), "PCM_FORMAT"],
    ["agent audio whose payload is not a string", agentAudio(0, 0, 1, { data_b64: 5 as never }), "LIVE_SCHEMA"],
    ["an interrupt with a generation epoch above 2^31", { t: "live.interrupt", ...HEADER, generation_epoch: 2 ** 31 + 1, response_id: "r", reason: "x", flush: true }, "LIVE_SCHEMA"],
    ["a ready frame with a text context revision", readyFrame({ context_revision: "rev-3" }), "ok"],
    ["a ready frame with an empty context revision", readyFrame({ context_revision: "" }), "LIVE_SCHEMA"],
    ["a ready frame with a negative context revision", readyFrame({ context_revision: -1 }), "LIVE_SCHEMA"],
    ["an error without session fields", { t: "live.error", v: 1, reason: "boom", retryable: false }, "ok"],
    ["an error with unchecked session fields", { t: "live.error", v: 1, reason: "x", retryable: true, live_session_id: 5 }, "ok"],
    ["an error without retryable", { t: "live.error", v: 1, reason: "boom" }, "LIVE_SCHEMA"],
    ["a closed frame", { t: "live.closed", v: 1, reason: "user" }, "ok"],
    ["a transcript with empty text", transcript, "ok"],
    ["a transcript of role system", { ...transcript, role: "system" }, "LIVE_SCHEMA"],
    ["a transcript of 8,192 characters", { ...transcript, text: "x".repeat(8192) }, "ok"],
    ["a transcript of 8,193 characters", { ...transcript, text: "x".repeat(8193) }, "LIVE_SCHEMA"],
    ["a transcript with turn_id 0", { ...transcript, turn_id: 0 }, "LIVE_SCHEMA"],
    ["a state with counts and a generation", { t: "live.state", ...HEADER, state: "task_running", active_tasks: 64, generation_epoch: 1, response_id: "r" }, "ok"],
    ["a state with 65 active tasks", { t: "live.state", ...HEADER, state: "task_running", active_tasks: 65 }, "LIVE_SCHEMA"],
    ["a state with a generation but no response", { t: "live.state", ...HEADER, state: "x", generation_epoch: 1 }, "LIVE_SCHEMA"],
    ["a state with any gap", { t: "live.state", ...HEADER, state: "x", gap: { n: 1 } }, "ok"],
    ["a revision", { t: "live.revision", ...HEADER, event_id: "e", revision: 1, disposition: "evidence_only", input_status: "incomplete", correlation: "unproven" }, "ok"],
    ["a revision with a long session id", { t: "live.revision", ...HEADER, live_session_id: "s".repeat(129), event_id: "e", revision: 1, disposition: "evidence_only", input_status: "incomplete", correlation: "unproven" }, "LIVE_SCHEMA"],
    ["an ack", ack, "ok"],
    ["a receipt shaped as an ack", { ...ack, t: "live.receipt", response_ids: ["r1"], cursor: 3 }, "ok"],
    ["an ack with a negative message id", { ...ack, canonical_message_ids: [-1] }, "LIVE_SCHEMA"],
    ["a frame without its session", { ...ack, live_session_id: undefined }, "LIVE_SCHEMA"],
    ["a client-only type", { t: "live.mute", ...HEADER, request_id: "q", muted: true }, "LIVE_SCHEMA"],
    ["v missing", { t: "live.closed", reason: "user" }, "LIVE_SCHEMA"],
  ])("%s", (_name, frame, expected) => {
    expect(outcome(() => parseLiveServer(frame))).toBe(expected);
  });

  it("passes unknown members through and returns the same object", () => {
    const frame = { ...readyFrame(), extra: { kept: true } };
    expect(parseLiveServer(frame)).toBe(frame);
  });
});

describe("decodePCM", () => {
  it("reads little-endian signed samples", () => {
    const bytes = Uint8Array.from([0x01, 0x00, 0xff, 0xff, 0x00, 0x80]);
    expect(Array.from(decodePCM(Buffer.from(bytes).toString("base64")))).toEqual([1, -1, -32768]);
  });

  it.each([
    ["empty", ""],
    ["unpadded", "AQA"],
    ["non-zero unused bits", "AQF="],
    ["URL-safe symbols", "-_8="],
    ["whitespace", "AQ A="],
    ["padding in the middle", "AQ==AQA="],
    ["a single byte", "AQ=="],
    ["longer than 128,000 characters", "AAAA".repeat(32_001)],
  ])("refuses %s", (_name, text) => {
    expect(outcome(() => decodePCM(text))).toBe("PCM_FORMAT");
  });
});

describe("validatePCM", () => {
  const frame = (samples: unknown, overrides: Record<string, unknown> = {}) =>
    ({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le", samples, ...overrides }) as never;

  it.each([
    ["320 samples", frame(new Int16Array(320)), "ok"],
    ["1,600 samples", frame(new Int16Array(1600)), "ok"],
    ["1,601 samples", frame(new Int16Array(1601)), "PCM_FORMAT"],
    ["no samples", frame(new Int16Array(0)), "PCM_FORMAT"],
    ["float samples", frame(new Float32Array(320)), "PCM_FORMAT"],
    ["another rate", frame(new Int16Array(320), { sample_rate: 48000 }), "PCM_FORMAT"],
    ["two channels", frame(new Int16Array(320), { channels: 2 }), "PCM_FORMAT"],
  ])("%s", (_name, pcm, expected) => {
    expect(outcome(() => validatePCM(pcm, 16000))).toBe(expected);
  });
});
