import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { base64UrlEncode, deriveDeviceKey, x25519PublicKey, x25519SharedSecret, base64UrlDecode } from "./deps";
import { connected } from "./testing/connected";
import { DEVICE_KEY, FakeAgentKeys, welcomeFrame } from "./testing/fake_agent";
import { flush } from "./testing/fake_socket";
import type { SocketEvent } from "./types";

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const types = (events: SocketEvent[]) => events.map((event) => event.type);

describe("wire protection", () => {
  it("refuses a plain frame of another type on an encrypted link and reconnects", async () => {
    const c = await connected();
    c.ws.receive({ t: "msg", id: "m1", text: "hi" });
    await flush(20);
    expect(c.events).toContainEqual({
      type: "error",
      frame: { t: "error", code: "bad_frame", message: "Plaintext frame on E2E connection" },
    });
    expect(c.ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    expect(c.socket.getState()).toBe("connecting");
    expect(c.socket.reconnectTimer).not.toBeNull();
    c.socket.cancelReconnect();
  });

  it("accepts a plain ping and answers it with a plain pong", async () => {
    const c = await connected();
    c.ws.receive({ t: "ping" });
    await flush(20);
    expect(c.ws.sent.at(-1)).toBe('{"t":"pong"}');
    expect(c.socket.getState()).toBe("connected");
  });

  it.each([
    ["unauthorized", 1],
    ["busy", 1],
    // The agent's refusal of uploads is taken plain too; only its code is repeated.
    ["bad_upload", 0],
  ])("takes a plain %s on the authenticated link as unverified: the link and the pairing stay, the request it names fails", async (code, uploadsLeft) => {
    const c = await connected({ welcome: { features: ["archive_list_v1"] } });
    c.socket.uploads.register("upload-x");
    const failures: string[] = [];
    void c.socket.uploads.pendingUploads.get("upload-x")!.orFailure(new Promise(() => undefined)).catch((error: Error) => failures.push(error.message));
    const page = c.socket.requestArchivePage();
    const req = (c.written().find((frame) => frame.t === "archive_list") as { req: string }).req;
    c.ws.receive({ t: "error", code, message: "Pair again at example.org", id: "m1", req });
    await flush(20);
    await expect(page).rejects.toThrow(code);
    expect(c.events.filter((e) => e.type === "error")).toEqual([
      { type: "error", frame: { t: "error", code, message: "Unverified error frame", unverified: true, req, id: "m1" } },
    ]);
    expect(c.ws.closedWith).toBeNull();
    expect(c.socket.getState()).toBe("connected");
    expect(failures).toEqual(uploadsLeft === 0 ? ["bad_upload"] : []);
    expect(c.store.calls).not.toContain("clear");
    expect(c.socket.getWelcome()).not.toBeNull();
    // The link still carries a conversation.
    c.ws.receive(c.agent.seal({ t: "msg", id: "after", text: "still here" }));
    await flush(20);
    expect(types(c.events).at(-1)).toBe("message");
  });

  it("closes the socket on a replayed envelope", async () => {
    const c = await connected();
    const sealed = c.agent.seal({ t: "typing", on: true });
    c.ws.receive(sealed);
    c.ws.receive(sealed);
    await flush(20);
    expect(c.events.filter((e) => e.type === "error")).toEqual([
      { type: "error", frame: { t: "error", code: "bad_frame", message: "Replayed or rolled-back E2E counter" } },
    ]);
    expect(c.ws.closedWith?.code).toBe(4003);
    c.socket.cancelReconnect();
  });

  it("fails text that is no frame, and an envelope or a key change on a link without keys", async () => {
    const cases: Array<[string, { plain?: boolean; text: (c: Awaited<ReturnType<typeof connected>>) => string }, string]> = [
      ["not JSON", { text: () => "not json" }, "Invalid Zun frame"],
      ["an object without t", { text: () => '{"x":1}' }, "Invalid Zun frame"],
      ["a list", { text: () => '[{"t":"ping"}]' }, "Invalid Zun frame"],
      ["an envelope after a plain version-1 welcome", { plain: true, text: (c) => JSON.stringify(c.agent.seal({ t: "typing", on: true })) }, "Encrypted frame before E2E setup"],
      ["a rekey after a plain version-1 welcome", { plain: true, text: () => JSON.stringify({ t: "rekey", spk: base64UrlEncode(new Uint8Array(32).fill(5)) }) }, "Unexpected rekey"],
    ];
    for (const [name, { plain, text }, message] of cases) {
      const c = plain ? await connected({ stored: { e2e: false }, plainWelcome: true }) : await connected();
      expect(c.socket.wire.decryptor === null, name).toBe(plain === true);
      c.ws.receive(text(c));
      await flush(20);
      expect(c.events.filter((e) => e.type === "error"), name).toEqual([
        { type: "error", frame: { t: "error", code: "bad_frame", message } },
      ]);
      expect(c.ws.closedWith, name).toEqual({ code: 4003, reason: "bad_frame" });
      c.socket.cancelReconnect();
    }
  });

  it("grants plain frames on a direct wss link, never on a relay", async () => {
    const direct = await connected({
      stored: { server: "wss://agent.example/ws" },
      welcome: { lan_plaintext: true },
      plainWelcome: true,
    });
    expect(JSON.parse(direct.ws.sent[0] as string).lan_plaintext).toBe(true);
    direct.socket.requestSessions();
    expect(direct.ws.sent.at(-1)).toBe('{"t":"sessions","limit":30}');
    direct.ws.receive({ t: "sessions", items: [] });
    // on a link agreed to be plain the agent's errors come plain too
    direct.ws.receive({ t: "error", code: "busy", message: "later" });
    await flush(20);
    expect(types(direct.events)).toContain("sessions");
    expect(direct.events).toContainEqual({ type: "error", frame: { t: "error", code: "busy", message: "later" } });
    expect(direct.socket.getState()).toBe("connected");

    const relay = await connected({ stored: { server: "wss://relay.example/ws?room=dev-x" }, welcome: { lan_plaintext: true } });
    expect(JSON.parse(relay.ws.sent[0] as string).lan_plaintext).toBeUndefined();
    relay.socket.requestSessions();
    expect(JSON.parse(relay.ws.sent.at(-1) as string).t).toBe("e");
  });

  it("refuses a plain welcome granting plain frames on a relay", async () => {
    await expect(
      connected({ stored: { server: "wss://relay.example/ws?room=dev-x" }, welcome: { lan_plaintext: true }, plainWelcome: true }),
    ).rejects.toThrow("protocol_error");
  });

  it("refuses a plain welcome granting plain frames on an unprotected local address", async () => {
    await expect(
      connected({ stored: { server: "ws://192.168.1.5:8790/ws" }, welcome: { lan_plaintext: true }, plainWelcome: true }),
    ).rejects.toThrow("protocol_error");
  });
});

describe("dispatch", () => {
  it("acknowledges a message before its event and calls listeners in order", async () => {
    const c = await connected();
    const order: string[] = [];
    c.socket.subscribe((event) => {
      if (event.type === "message") order.push(`first:${c.written().length}`);
    });
    c.socket.subscribe((event) => {
      if (event.type === "message") order.push("second");
    });
    c.ws.receive(c.agent.seal({ t: "msg", id: "m1", text: "hi" }));
    c.ws.receive(c.agent.seal({ t: "msg", text: "no id" }));
    await flush(20);
    expect(c.written().filter((f) => f.t === "ack")).toEqual([{ t: "ack", id: "m1" }]);
    expect(order).toEqual(["first:1", "second", "first:1", "second"]);
  });

  it("gives a late listener the state and the kept welcome at once", async () => {
    const c = await connected();
    const late: SocketEvent[] = [];
    c.socket.subscribe((event) => late.push(event));
    expect(late).toEqual([
      { type: "state", state: "connected" },
      { type: "welcome", frame: welcomeFrame() },
    ]);
  });

  it("turns cb_ack into callback_ack and, when complete, confirm_result", async () => {
    const c = await connected();
    c.ws.receive(c.agent.seal({ t: "cb_ack", id: "a1", choice: "once" }));
    c.ws.receive(c.agent.seal({ t: "cb_ack", id: "a1", choice: "once", success: true }));
    await flush(20);
    expect(types(c.events)).toEqual(["callback_ack", "callback_ack", "confirm_result"]);
    expect(c.events.at(-1)).toEqual({ type: "confirm_result", frame: { t: "confirm_result", id: "a1", choice: "once", success: true } });
  });

  it("keeps the cache timer from state and typing frames and clears it on a new session", async () => {
    const c = await connected();
    const now = Date.now() / 1000;
    const timer = { provider: "anthropic", ttl_sec: 300, last_activity_ts: now, expires_at: now + 300, server_now: now, exact: true };
    c.ws.receive(c.agent.seal({ t: "state", provider: "anthropic", model: "m", cache_timer: timer }));
    c.ws.receive(c.agent.seal({ t: "typing", on: true }));
    c.ws.receive(c.agent.seal({ t: "session_opened", session_key: "s2" }));
    await flush(20);
    expect(types(c.events)).toEqual(["cache_timer", "session_state", "cache_timer", "typing", "cache_timer", "session_opened"]);
    expect(c.events[0]).toMatchObject({ snapshot: { provider: "anthropic", typing: false } });
    expect(c.events[2]).toMatchObject({ snapshot: { typing: true } });
    expect(c.events[4]).toEqual({ type: "cache_timer", snapshot: null });
    expect(c.socket.getWelcome()?.session_key).toBe("s2");
  });

  it("applies the background capability to the kept welcome", async () => {
    const c = await connected({ welcome: { features: ["history", "background_capability_v1"] } });
    const reader = new FakeAgentKeys();
    expect(c.ws.sent.map((text) => reader.open(text).t)).toEqual(["hello", "ping", "background_subscribe"]);
    c.ws.receive(c.agent.seal({ t: "background_capability", available: true }));
    await flush(20);
    expect(c.socket.getWelcome()?.features).toEqual(["history", "background_capability_v1", "background_media_v1"]);
    c.ws.receive(c.agent.seal({ t: "background_capability", available: false }));
    await flush(20);
    expect(c.socket.getWelcome()?.features).toEqual(["history", "background_capability_v1"]);
  });

  it("an error with another code after the welcome only produces the event", async () => {
    const c = await connected();
    c.ws.receive(c.agent.seal({ t: "error", code: "rate_limited", message: "slow down" }));
    await flush(20);
    expect(types(c.events)).toEqual(["error"]);
    expect(c.socket.getState()).toBe("connected");
  });

  it("a sealed unauthorized after the welcome removes the pairing without reconnecting", async () => {
    const c = await connected();
    c.ws.receive(c.agent.seal({ t: "error", code: "unauthorized", message: "revoked" }));
    await flush(20);
    expect(c.socket.getState()).toBe("pairing");
    expect(c.store.stored).toBeNull();
    expect(c.socket.reconnectTimer).toBeNull();
    expect(c.socket.getWelcome()).toBeNull();
  });

  it("fails an unknown frame type and costs the socket", async () => {
    const c = await connected();
    c.ws.receive(c.agent.seal({ t: "mystery" }));
    await flush(20);
    expect(c.events).toContainEqual({ type: "error", frame: { t: "error", code: "bad_frame", message: "Unknown Zun frame type: mystery" } });
    expect(c.ws.closedWith?.code).toBe(4003);
    c.socket.cancelReconnect();
  });

  it("treats 4409 after the welcome as an ordinary loss", async () => {
    const c = await connected();
    c.ws.serverClose(4409, "");
    await flush(20);
    expect(c.socket.getState()).toBe("connecting");
    expect(c.socket.reconnectTimer).not.toBeNull();
    c.socket.cancelReconnect();
  });

  // The core closes a link it gives up with its own code: the upload it held
  // and the person learn why, and the link comes back like after any loss.
  it.each([
    [1009, "upload_disconnected", true],
    [4008, "upload_stalled", false],
    [1006, "upload_disconnected", false],
  ])("a link closed with %i fails its upload with %s and says a refused frame: %s", async (code, uploadError, refusedFrame) => {
    const c = await connected();
    c.socket.uploads.register("upload-x");
    const failures: string[] = [];
    void c.socket.uploads.pendingUploads.get("upload-x")!.orFailure(new Promise(() => undefined)).catch((error: Error) => failures.push(error.message));
    c.ws.serverClose(code, "");
    await flush(20);
    expect(failures).toEqual([uploadError]);
    expect(c.events.some((e) => e.type === "error" && e.frame?.code === "frame_too_large")).toBe(refusedFrame);
    expect(c.socket.getState()).toBe("connecting");
    c.socket.cancelReconnect();
  });
});

describe("frame order", () => {
  it("a key change answers only once the new key is kept, and keeps the old key until a frame opens under the new", async () => {
    const c = await connected();
    let release!: () => void;
    c.store.writeGate = new Promise((resolve) => {
      release = resolve;
    });
    const agentPrivate = new Uint8Array(32).fill(3);
    const spk = x25519PublicKey(agentPrivate);
    const sentBefore = c.ws.sent.length;
    c.ws.receive(c.agent.seal({ t: "rekey", spk: base64UrlEncode(spk) }));
    await flush(20);
    // The slow write holds the answer.
    expect(c.ws.sent.length).toBe(sentBefore);
    release();
    await flush(30);
    const answer = c.agent.open(c.ws.sent.at(-1) as string);
    expect(answer.t).toBe("rekey");
    const cpk = base64UrlDecode(answer.cpk as string, 32);
    const newKey = deriveDeviceKey(x25519SharedSecret(agentPrivate, cpk), spk, cpk);
    expect(c.store.stored).toMatchObject({ deviceKey: DEVICE_KEY, nextDeviceKey: base64UrlEncode(newKey) });
    c.ws.receive(new FakeAgentKeys(newKey).seal({ t: "typing", on: true }));
    await flush(30);
    expect(types(c.events)).toEqual(["cache_timer", "typing"]);
    expect(c.store.stored?.deviceKey).toBe(base64UrlEncode(newKey));
    expect(c.store.stored?.nextDeviceKey).toBeUndefined();
    expect(c.store.calls.filter((call) => call.endsWith("Key"))).toEqual(["stageKey", "promoteKey"]);
    expect(c.socket.getState()).toBe("connected");
  });
});
