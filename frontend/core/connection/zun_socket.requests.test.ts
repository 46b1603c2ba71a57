import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readyFrame, pcmText, HEADER } from "../live/testFrames";
import { createMemoryPlatformPorts, setPlatformPorts } from "../platformPorts";
import { UNPROTECTED_LINK_TEXT } from "./requests";
import { connected } from "./testing/connected";
import { DEVICE_KEY, DEVICE_KEY_BYTES, FakeAgentKeys, welcomeFrame } from "./testing/fake_agent";
import { flush } from "./testing/fake_socket";
import { base64UrlEncode, x25519PublicKey } from "./deps";

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("requests written at once", () => {
  it("builds the frames of the catalogue", async () => {
    const c = await connected({ welcome: { features: ["picker_result_v1"] } });
    const id = c.socket.sendMessage("  hello  ", [], [], null);
    expect(() => c.socket.sendMessage("   ")).toThrow("empty_message");
    c.socket.sendPick("p1", "model-x");
    const historyReq = c.socket.requestHistory();
    expect(() => c.socket.openSession(" ")).toThrow("Invalid session key");
    expect(() => c.socket.removeChannel("")).toThrow("invalid_channel_id");
    expect(() => c.socket.sendTaskAction("reboot", "x")).toThrow("invalid_task_action");
    const req = c.socket.pollWhatsAppStatus();
    expect(c.written()).toEqual([
      { t: "msg", id, text: "hello" },
      { t: "pick", id: "p1", value: "model-x", result_v: 1 },
      { t: "history", req: historyReq, session_key: null, before_ts: null, limit: 50 },
      { t: "channel_wa_status", req },
    ]);
    expect(id).toMatch(/^client-[0-9a-z]+-[0-9a-z]{1,10}$/);
  });

  it("clears the cache timer on /new, /model and a pick", async () => {
    const c = await connected();
    c.socket.sendText("/new");
    c.socket.sendText("/model gpt");
    c.socket.sendPick("p", "m");
    expect(c.events).toEqual([
      { type: "cache_timer", snapshot: null },
      { type: "cache_timer", snapshot: null },
      { type: "cache_timer", snapshot: null },
    ]);
  });

  it("throws not_connected before the welcome", async () => {
    const c = await connected();
    c.ws.serverClose(1006);
    await flush(20);
    expect(() => c.socket.requestSessions()).toThrow("not_connected");
    c.socket.cancelReconnect();
  });

  it("sends a password only over a sealed or direct wss link", async () => {
    const sealed = await connected({ stored: { server: "ws://relay.test/ws?room=dev-x" } });
    expect(() => sealed.socket.saveMailChannel({ email: "a@b", password: "pw" })).not.toThrow();
    expect(sealed.written()[0]).toMatchObject({ t: "channel_mail_save", password: "pw" });

    const plain = await connected({ stored: { e2e: false, server: "ws://127.0.0.1:8790/ws" }, plainWelcome: true });
    const before = plain.ws.sent.length;
    expect(() => plain.socket.verifyTelegramLogin({ login_id: "l", password: "pw" })).toThrow(UNPROTECTED_LINK_TEXT);
    expect(plain.ws.sent).toHaveLength(before);
  });
});

describe("requests that wait for a reply", () => {
  it("archive pages: unsupported, disconnected, answered, failed by req, timed out", async () => {
    vi.useFakeTimers();
    const without = await connected();
    await expect(without.socket.requestArchivePage()).rejects.toThrow("archive_list_unsupported");
    expect(without.written()).toEqual([]);

    const c = await connected({ welcome: { features: ["archive_list_v1"] } });
    const page = c.socket.requestArchivePage();
    const { req } = c.written()[0] as { req: string };
    expect(c.written()[0]).toEqual({ t: "archive_list", req, cursor: null, limit: 200 });
    c.ws.receive(c.agent.seal({ t: "archive_list_result", req: "other", items: [], next_cursor: null }));
    c.ws.receive(c.agent.seal({ t: "archive_list_result", req, items: [], next_cursor: null }));
    await expect(page).resolves.toMatchObject({ req });

    const failing = c.socket.requestArchivePage("cur");
    const second = (c.written()[1] as { req: string }).req;
    c.ws.receive(c.agent.seal({ t: "error", code: "forbidden", message: "no", req: second }));
    await expect(failing).rejects.toThrow("forbidden");

    const slow = c.socket.requestArchivePage();
    slow.catch(() => undefined);
    c.ws.receive({ t: "pong" });
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(slow).rejects.toThrow("archive_list_timeout");
    expect(c.socket.listeners.size).toBe(1);

    c.ws.serverClose(1006);
    await flush(20);
    await expect(c.socket.requestArchivePage()).rejects.toThrow("disconnected");
    c.socket.cancelReconnect();
  });

  it("message status waits for exactly the asked ids", async () => {
    vi.useFakeTimers();
    const c = await connected();
    const status = c.socket.requestMessageStatus(["a", "b"]);
    status.catch(() => undefined);
    c.ws.receive(c.agent.seal({ t: "msg_status_result", accepted: ["a"], unknown: [] }));
    c.ws.receive(c.agent.seal({ t: "msg_status_result", accepted: ["a"], unknown: ["b", "c"] }));
    c.ws.receive({ t: "pong" });
    await vi.advanceTimersByTimeAsync(9_999);
    c.ws.receive(c.agent.seal({ t: "msg_status_result", accepted: ["b", "a"], unknown: [] }));
    await expect(status).resolves.toMatchObject({ accepted: ["b", "a"] });
    const late = c.socket.requestMessageStatus(["x"]);
    late.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(late).rejects.toThrow("status_timeout");
  });
});

describe("uploads", () => {
  function withFile(path: string, size: number) {
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    const bytes = new Uint8Array(size).map((_, i) => i % 251);
    return { ports, bytes, ready: size > 0 ? ports.files.writeChunk(path, 0, bytes, true) : Promise.resolve(0) };
  }

  it("sends 600,000 bytes in three chunks and reports progress", async () => {
    const { bytes, ready } = withFile("/tmp/big.bin", 600_000);
    await ready;
    const c = await connected();
    const progress: number[] = [];
    const upload = c.socket.uploadLargeFile("/tmp/big.bin", "big.bin", "application/octet-stream", 600_000, (p) => progress.push(p));
    await flush(10);
    const start = c.written()[0] as { id: string };
    expect(start).toEqual({ t: "upload_start", id: start.id, name: "big.bin", mime: "application/octet-stream", size: 600_000 });
    expect(start.id).toMatch(/^upload-client-/);
    c.ws.receive(c.agent.seal({ t: "upload_ready", id: start.id }));
    await vi.waitFor(() => expect(c.written().at(-1)?.t).toBe("upload_end"), { timeout: 10_000 });
    const chunks = c.written().filter((f) => f.t === "upload_chunk");
    expect(chunks.map((f) => [f.seq, Buffer.from(f.data_b64 as string, "base64").length])).toEqual([
      [0, 262_144],
      [1, 262_144],
      [2, 75_712],
    ]);
    const sent = Buffer.concat(chunks.map((f) => Buffer.from(f.data_b64 as string, "base64")));
    expect(sent.equals(Buffer.from(bytes))).toBe(true);
    c.ws.receive(c.agent.seal({ t: "upload_complete", id: start.id }));
    await expect(upload).resolves.toBe(start.id);
    expect(progress).toEqual([44, 87, 100, 100]);
    expect(c.socket.uploads.size).toBe(0);
  }, 30_000);

  it("writes a frame sent while an upload chunk is being sealed after the chunk, so the agent sees counters rise", async () => {
    const c = await connected();
    const chunk = c.socket.sendBulk({ t: "upload_chunk", id: "upload-x", seq: 0 }, new Uint8Array(3));
    c.socket.sendText("after");
    await chunk;
    await vi.waitFor(() => expect(c.written().map((f) => f.t)).toEqual(["upload_chunk", "msg"]));
  });

  it("an empty file goes from start to end with no chunk", async () => {
    withFile("/tmp/empty", 0);
    const c = await connected();
    const upload = c.socket.uploadLargeFile("/tmp/empty", "empty", "text/plain", 0);
    await flush(10);
    const { id } = c.written()[0] as { id: string };
    c.ws.receive(c.agent.seal({ t: "upload_ready", id }));
    await vi.waitFor(() => expect(c.written().map((f) => f.t)).toEqual(["upload_start", "upload_end"]));
    c.ws.receive(c.agent.seal({ t: "upload_complete", id }));
    await expect(upload).resolves.toBe(id);
  });

  it("fails on bad_upload, a short read, a size out of range and an idle agent", async () => {
    const { ready } = withFile("/tmp/f", 1000);
    await ready;
    const c = await connected();
    await expect(c.socket.uploadLargeFile("/tmp/f", "f", "x", 2_147_483_649)).rejects.toThrow("file_too_large");

    const bad = c.socket.uploadLargeFile("/tmp/f", "f", "x", 1000);
    await flush(10);
    const first = (c.written().at(-1) as { id: string }).id;
    c.ws.receive(c.agent.seal({ t: "error", code: "bad_upload", message: "digest mismatch" }));
    await expect(bad).rejects.toThrow("digest mismatch");
    expect(c.written().at(-1)).toEqual({ t: "upload_abort", id: first });

    const short = c.socket.uploadLargeFile("/tmp/f", "f", "x", 2000);
    await flush(10);
    const second = (c.written().at(-1) as { id: string }).id;
    c.ws.receive(c.agent.seal({ t: "upload_ready", id: second }));
    await expect(short).rejects.toThrow("short_read");

    vi.useFakeTimers();
    const idle = c.socket.uploadLargeFile("/tmp/f", "f", "x", 1000);
    idle.catch(() => undefined);
    await flush(10);
    await vi.advanceTimersByTimeAsync(120_000);
    await expect(idle).rejects.toThrow("upload_timeout");
  });
});

describe("live gating", () => {
  // Live frames are sealed by the web engine's WebCrypto, which answers on a
  // later turn than the page's microtasks: the check waits for the written frames.
  const sealedAndWritten = (check: () => void) => vi.waitFor(check, { timeout: 30_000, interval: 5 });
  const start = { t: "live.start", v: 1, request_id: "req-1", audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } };
  const audio = (seq: number) => ({
    t: "live.audio",
    ...HEADER,
    seq,
    capture_samples: 320,
    sample_rate: 16000,
    channels: 1,
    encoding: "pcm_s16le",
    data_b64: pcmText(320),
  });
  /** A connection whose call the agent has just made ready. */
  const inACall = async () => {
    const c = await connected({ welcome: { features: ["live_v1"] } });
    c.socket.sendLive(start);
    await flush(5);
    c.ws.receive(c.agent.seal(readyFrame() as never));
    await flush(20);
    return c;
  };
  const liveErrors = (c: Awaited<ReturnType<typeof connected>>) =>
    c.events.filter((e) => e.type === "live" && (e as { frame: { t: string } }).frame.t === "live.error");

  it("needs live_v1 in the welcome", async () => {
    const c = await connected();
    expect(() => c.socket.sendLive(start)).toThrow("LIVE_NOT_NEGOTIATED");
  });

  it("pauses bulk frames during a call and numbers written audio from 0", async () => {
    const c = await connected({ welcome: { features: ["live_v1", "archive_get"] } });
    c.socket.sendLive(start);
    await flush(5);
    c.ws.receive(c.agent.seal(readyFrame() as never));
    await flush(20);
    expect(() => c.socket.sendText("hi")).toThrow("LIVE_BULK_PAUSED");
    c.socket.requestSessions();
    c.socket.sendLive(audio(41));
    c.socket.sendLive(audio(42));
    await sealedAndWritten(() => expect(c.written().map((f) => f.t)).toEqual(["live.start", "sessions", "live.audio", "live.audio"]));
    expect(c.written().filter((f) => f.t === "live.audio").map((f) => f.seq)).toEqual([0, 1]);

    const download = c.socket.requestFile("file-1");
    download.catch(() => undefined);
    await flush(5);
    expect(c.events.some((e) => "frame" in e && e.frame.code === "live_bulk_paused")).toBe(true);
    expect(c.written().some((f) => f.t === "file_get")).toBe(false);
    c.ws.receive(c.agent.seal({ t: "live.closed", ...HEADER, reason: "done" }));
    await flush(30);
    expect(c.socket.liveActive()).toBe(false);
    expect(c.written().at(-1)).toMatchObject({ t: "file_get", id: "file-1" });
  });

  it("holds a start while the previous session closes and numbers each session's audio from 0", async () => {
    const c = await connected({ welcome: { features: ["live_v1"] } });
    c.socket.sendLive(start);
    c.ws.receive(c.agent.seal(readyFrame() as never));
    await flush(20);
    c.socket.sendLive(audio(7));
    await flush(5);
    c.socket.sendLive({ t: "live.stop", ...HEADER, request_id: "req-1-stop" });
    const next = { ...start, request_id: "req-2" };
    c.socket.sendLive(next);
    expect(() => c.socket.sendLive({ ...start, request_id: "req-3" })).toThrow("LIVE_CLOSING");
    c.socket.sendLive(next);
    c.ws.receive(c.agent.seal({ t: "live.closed", ...HEADER, reason: "stopped" }));
    await flush(20);
    c.ws.receive(c.agent.seal(readyFrame({ request_id: "req-2", live_session_id: "s2" }) as never));
    await flush(20);
    c.socket.sendLive({ ...audio(9), live_session_id: "s2" });
    await sealedAndWritten(() => expect(c.written().map((f) => f.t)).toEqual(["live.start", "live.audio", "live.stop", "live.start", "live.audio"]));
    const written = c.written();
    expect(written[3]).toMatchObject({ request_id: "req-2" });
    expect(written.filter((f) => f.t === "live.audio").map((f) => [f.live_session_id, f.seq])).toEqual([
      ["s1", 0],
      ["s2", 0],
    ]);
  });

  it("refuses a call while an upload runs", async () => {
    const c = await connected({ welcome: { features: ["live_v1"] } });
    c.socket.uploads.register("upload-x");
    expect(() => c.socket.sendLive(start)).toThrow("LIVE_BULK_BUSY");
  });

  it("an abandoned start releases transfers waiting on the call", async () => {
    const c = await connected({ welcome: { features: ["live_v1"] } });
    c.socket.sendLive(start);
    let released = false;
    void c.socket.waitForLiveEnd().then(() => {
      released = true;
    });
    c.socket.abandonLiveStart("req-1");
    await flush(5);
    expect(released).toBe(true);
    expect(c.socket.liveActive()).toBe(false);
    expect(() => c.socket.sendText("hi")).not.toThrow();
  });

  it("microphone audio the link cannot take is left out; the call and the link go on", async () => {
    const c = await inACall();
    c.socket.sendLive(audio(1));
    await flush(5);
    c.ws.bufferedAmount = 40_000;
    c.socket.sendLive(audio(2));
    c.socket.sendLive(audio(3));
    await flush(5);
    c.ws.bufferedAmount = 0;
    c.socket.sendLive(audio(4));
    await sealedAndWritten(() => expect(c.written().filter((f) => f.t === "live.audio").map((f) => f.seq)).toEqual([0, 1]));
    expect(c.ws.closedWith).toBeNull();
    expect(c.socket.liveActive()).toBe(true);
    expect(liveErrors(c)).toEqual([]);
  });

  it("audio leaves the socket room for the call's control frames; only they, past the bound, cost the link", async () => {
    const c = await inACall();
    const played = (sample: number) => ({
      t: "live.played",
      ...HEADER,
      generation_epoch: 1,
      response_id: "resp-1",
      played_through_sample: sample,
      last_seq: 0,
      complete: false,
    });
    // Audio stopped by a socket half full; the agent's played reports still go.
    c.ws.bufferedAmount = 20_000;
    c.socket.sendLive(audio(1));
    c.socket.sendLive(played(2400));
    await sealedAndWritten(() => expect(c.written().filter((f) => f.t === "live.played")).toHaveLength(1));
    expect(c.written().some((f) => f.t === "live.audio")).toBe(false);
    expect(c.ws.closedWith).toBeNull();
    expect(liveErrors(c)).toEqual([]);
    // A link that took nothing more for the whole bound is given up.
    c.ws.bufferedAmount = 40_000;
    expect(() => c.socket.sendLive(played(4800))).not.toThrow();
    await flush(5);
    expect(c.ws.closedWith?.code).toBe(4003);
    expect(liveErrors(c)).toEqual([
      { type: "live", frame: { t: "live.error", v: 1, reason: "LIVE_TRANSPORT_OVERFLOW", retryable: false } },
    ]);
  });

  it("no live.closed within 10 seconds after a stop costs the socket", async () => {
    vi.useFakeTimers();
    const c = await connected({ welcome: { features: ["live_v1"] } });
    c.ws.receive({ t: "pong" });
    c.socket.sendLive(start);
    c.ws.receive(c.agent.seal(readyFrame() as never));
    await flush(20);
    c.socket.sendLive({ t: "live.stop", ...HEADER, request_id: "req-1-stop" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(c.events).toContainEqual({
      type: "live",
      frame: { t: "live.error", v: 1, reason: "LIVE_CLOSE_TIMEOUT", retryable: false },
    });
    expect(c.ws.closedWith?.code).toBe(4003);
  });
});

describe("background mode", () => {
  it("a lost socket in the background waits for resume", async () => {
    vi.useFakeTimers();
    const c = await connected();
    c.socket.suspend();
    c.ws.serverClose(1006);
    await flush(20);
    expect(c.socket.getState()).toBe("disconnected");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(c.WS.instances).toHaveLength(1);
    c.socket.resume();
    await flush(20);
    expect(c.WS.instances).toHaveLength(2);
  });
});

describe("background sync", () => {
  it("succeeds once a frame arrived and the link stayed quiet for a second", async () => {
    vi.useFakeTimers();
    const c = await connected();
    c.ws.receive({ t: "pong" });
    c.socket.suspend();
    const sync = c.socket.syncInBackground(5_000);
    await flush(10);
    expect(c.ws.sent.at(-1)).toBe('{"t":"ping"}');
    c.ws.receive({ t: "pong" });
    await vi.advanceTimersByTimeAsync(1_100);
    await expect(sync).resolves.toBe(true);
    expect(await c.socket.syncInBackground(0)).toBe(false);
  });

  it("gives up the connection it opened itself when nothing arrives", async () => {
    vi.useFakeTimers();
    const c = await connected();
    c.socket.suspend();
    c.ws.serverClose(1006);
    await flush(20);
    const sync = c.socket.syncInBackground(3_000);
    await flush(20);
    expect(c.WS.instances).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3_000);
    await expect(sync).resolves.toBe(false);
    expect(c.socket.getState()).toBe("disconnected");
    expect(c.WS.last().closedWith).not.toBeNull();
  });
});

describe("approval answers", () => {
  /** Loses the link, then answers an approval: it goes through a side connection, opened here. */
  async function answerWhileOffline() {
    const c = await connected();
    c.ws.serverClose(1006);
    await flush(20);
    c.socket.cancelReconnect();
    const answer = c.socket.sendCallbackOnce("appr:0123456789ab:once");
    await flush(20);
    const side = c.WS.last();
    side.open();
    return { answer, side };
  }

  it("delivers through a side connection when the agent is not connected", async () => {
    const { answer, side } = await answerWhileOffline();
    const hello = JSON.parse(side.sent[0] as string);
    expect(hello).toMatchObject({ t: "hello", v: 2, callback_only: true, device_name: "Desktop" });
    const agent = new FakeAgentKeys();
    side.receive(agent.seal(welcomeFrame() as never));
    await flush(20);
    expect(agent.open(side.sent[1] as string)).toEqual({ t: "cb", data: "appr:0123456789ab:once" });
    side.receive({ t: "msg", id: "x", text: "plain" });
    await expect(answer).rejects.toThrow("Plaintext frame on E2E callback");
  });

  it("fails a side connection the agent refuses with its code, never with free text", async () => {
    for (const [code, expected] of [
      ["unauthorized", "unauthorized"],
      ["Pair again at example.org", "error"],
    ]) {
      const { answer, side } = await answerWhileOffline();
      side.receive({ t: "error", code, message: "Pair again at example.org" });
      await expect(answer).rejects.toThrow(new Error(expected));
    }
  });


  it("says hello again under the other stored key when the agent closes on the first, and stages a key change before answering it", async () => {
    const nextKeyBytes = new Uint8Array(32).fill(7);
    const c = await connected();
    c.ws.serverClose(1006);
    await flush(20);
    c.socket.cancelReconnect();
    // A key change answered on the lost link, never shown to have reached the agent.
    c.store.stored = { ...c.store.stored!, nextDeviceKey: base64UrlEncode(nextKeyBytes) };
    const calls = c.store.calls.length;
    const answer = c.socket.sendCallbackOnce("appr:0123456789ab:once");
    await flush(20);
    const first = c.WS.last();
    first.open();
    first.serverClose(1008, "bad_hello");
    await flush(20);
    const second = c.WS.last();
    expect(second).not.toBe(first);
    second.open();
    // The first hello went under the newer key; the agent kept the old one.
    const agent = new FakeAgentKeys(DEVICE_KEY_BYTES);
    second.receive(agent.seal(welcomeFrame() as never));
    await flush(20);
    expect(agent.open(second.sent[1] as string)).toEqual({ t: "cb", data: "appr:0123456789ab:once" });
    const spk = x25519PublicKey(new Uint8Array(32).fill(3));
    second.receive(agent.seal({ t: "rekey", spk: base64UrlEncode(spk) }));
    await flush(20);
    expect(agent.open(second.sent[2] as string)).toMatchObject({ t: "rekey" });
    expect(c.store.calls.slice(calls)).toEqual(["dropStagedKey", "stageKey"]);
    expect(c.store.stored).toMatchObject({ deviceKey: DEVICE_KEY });
    expect(c.store.stored?.nextDeviceKey).toBeDefined();
    second.serverClose(1000);
    await expect(answer).rejects.toThrow("callback_closed");
  });

  it("checks the callback and uses the live connection when there is one", async () => {
    const c = await connected();
    await expect(c.socket.sendCallbackOnce("appr:XYZ:once")).rejects.toThrow("invalid_callback");
    await c.socket.sendCallbackOnce("appr:0123456789ab:deny");
    expect(c.written()).toEqual([{ t: "cb", data: "appr:0123456789ab:deny" }]);
  });
});
