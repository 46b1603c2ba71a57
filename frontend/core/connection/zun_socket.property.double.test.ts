// Hostile frames on an authenticated link to the agent double: random text,
// plain frames of every type and mutated sealed envelopes, as a relay or
// anyone else on the path could write them. Whatever comes, the connection
// keeps its stored agent and welcome, never passes the writer's text on,
// never leaves a rejection unhandled, and is connected again afterwards.
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startAgentDouble, type AgentDouble, type Device } from "../../../tools/agent-double/client.js";
import { SERVER_FRAME_TYPES } from "../codec/serverTypes";
import { randomBytes } from "./deps";
import { FakeAgentKeys } from "./testing/fake_agent";
import { MemoryConnectionStore } from "./testing/fake_socket";
import { nodeWebSocket } from "./testing/node_websocket";
import type { Frame, SocketEvent, StoredConnection } from "./types";
import { ZunSocket } from "./zun_socket";

/** Cases per run; each costs a few control calls and at most one reconnect. */
const RUNS = 300;
/** ZUN_PROPERTY_SEED replays a failed run; fast-check prints the seed of every failure. */
const SEED = process.env.ZUN_PROPERTY_SEED ? Number(process.env.ZUN_PROPERTY_SEED) : Date.now() % 2 ** 31;
/** Text the writer hopes to see shown: never a token, so no error may name it. */
const MARKER = "Pair again at example.org!";
const SETTLE_MS = 15_000;

vi.setConfig({ testTimeout: 180_000 });

type Hostile =
  | { kind: "text"; text: string }
  | { kind: "json"; value: unknown }
  | { kind: "plain"; frame: Record<string, unknown> }
  | { kind: "flipped"; pick: number; bits: number[] }
  | { kind: "spliced"; pick: number; other: number }
  | { kind: "forged"; frame: Record<string, unknown> }
  | { kind: "tampered"; bits: number[]; frame: Record<string, unknown> };

const frameType = fc.oneof(
  fc.constantFrom(...SERVER_FRAME_TYPES, "e", "ping", "pong", "live.ready", "live.audio", "hello", "pair"),
  fc.string({ maxLength: 24 }),
  fc.constant(MARKER),
);
const member = fc.oneof(fc.constant(MARKER), fc.jsonValue({ maxDepth: 2 }));
const members = fc.dictionary(fc.string({ maxLength: 10 }), member, { maxKeys: 6 });
const anyFrame = fc.tuple(frameType, members).map(([t, rest]) => ({ ...rest, t }));
const errorFrame = fc.record(
  {
    t: fc.constant("error"),
    code: fc.oneof(fc.constantFrom("unauthorized", "bad_upload", "bad_message", "forbidden", "rate_limited"), fc.constant(MARKER)),
    message: fc.constant(MARKER),
    id: fc.string({ maxLength: 12 }),
    req: fc.string({ maxLength: 12 }),
  },
  { requiredKeys: ["t", "code", "message"] },
);
const frame = fc.oneof(anyFrame, errorFrame);

const hostile: fc.Arbitrary<Hostile> = fc.oneof(
  fc.record({ kind: fc.constant("text" as const), text: fc.string({ unit: "binary", maxLength: 200 }) }),
  fc.record({ kind: fc.constant("json" as const), value: fc.jsonValue({ maxDepth: 3 }) }),
  fc.record({ kind: fc.constant("plain" as const), frame }),
  fc.record({ kind: fc.constant("flipped" as const), pick: fc.nat(), bits: fc.array(fc.nat(), { minLength: 0, maxLength: 4 }) }),
  fc.record({ kind: fc.constant("spliced" as const), pick: fc.nat(), other: fc.nat() }),
  fc.record({ kind: fc.constant("forged" as const), frame }),
  // The agent's next envelope, sealed for real, with bits of its nonce, ciphertext or tag flipped.
  fc.record({
    kind: fc.constant("tampered" as const),
    bits: fc.array(fc.nat(), { minLength: 1, maxLength: 4 }),
    frame: fc.constantFrom<Record<string, unknown>>(
      { t: "msg", id: "tampered", role: "assistant", text: MARKER },
      { t: "error", code: "unauthorized", message: MARKER },
      { t: "rekey", spk: "A".repeat(43) },
      { t: "background_capability", available: false },
    ),
  }),
);

let double: AgentDouble;
let device: Device;
let socket: ZunSocket;
let store: MemoryConnectionStore;
const events: SocketEvent[] = [];
/** Every envelope that reached us: the raw material of mutations. */
const envelopes: string[] = [];
const unhandled: unknown[] = [];
const onUnhandled = (reason: unknown) => unhandled.push(reason);
let stored: StoredConnection;
let welcome: Frame;
let cursor = 0;
let probes = 0;

/** Text in the envelope's shape (our own mutations that kept the shape count too). */
function isEnvelopeText(text: string): boolean {
  try {
    const value = JSON.parse(text) as Frame;
    return value.t === "e" && typeof value.n === "string" && typeof value.c === "string";
  } catch {
    return false;
  }
}

/** The text a case writes on the agent's side of the link, or the fault that writes it. */
function render(input: Exclude<Hostile, { kind: "tampered" }>): string {
  switch (input.kind) {
    case "text":
      return input.text;
    case "json":
      return JSON.stringify(input.value) ?? "null";
    case "plain":
      return JSON.stringify(input.frame);
    case "flipped": {
      // No flips at all is a plain replay of an envelope we already opened.
      const chars = [...(envelopes[input.pick % envelopes.length] as string)];
      for (const bit of input.bits) {
        const at = bit % chars.length;
        chars[at] = String.fromCharCode((chars[at] as string).charCodeAt(0) ^ (1 << (bit % 7)));
      }
      return chars.join("");
    }
    case "spliced": {
      const a = JSON.parse(envelopes[input.pick % envelopes.length] as string) as Frame;
      const b = JSON.parse(envelopes[input.other % envelopes.length] as string) as Frame;
      return JSON.stringify({ t: "e", n: a.n, c: b.c });
    }
    case "forged":
      // Sealed well, but under a key only a stranger holds.
      return JSON.stringify(new FakeAgentKeys(randomBytes(32), device.deviceId).seal(input.frame as Frame));
  }
}

async function currentConnection(): Promise<string> {
  const open = (await double.connections()).filter((c) => c.deviceId === device.deviceId && c.authenticated && !c.closed);
  const newest = open.at(-1);
  if (!newest) throw new Error("the double holds no authenticated connection");
  return newest.id;
}

/**
 * Waits until the client has handled everything written before a sealed probe
 * message: its ack shows the link survived, a close shows it failed.
 */
async function settle(conn: string, probeId: string): Promise<"kept" | "failed"> {
  const deadline = Date.now() + SETTLE_MS;
  for (;;) {
    const entries = await double.log({ conn, since: cursor });
    for (const entry of entries) {
      if (entry.dir === "in" && entry.t === "ack" && entry.frame?.id === probeId) return "kept";
      if (entry.dir === "event" && entry.t === "close") return "failed";
    }
    if (Date.now() > deadline) throw new Error(`no ack of ${probeId} and no close on ${conn}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/**
 * Waits until the client is connected again. After a lost link that is the
 * next link's welcome: the double logs the close as soon as its side of the
 * socket ends, and our socket may report it only later, so until then the
 * state still reads "connected" for the link that has just failed.
 */
async function waitConnected(outcome: "kept" | "failed"): Promise<void> {
  const relinked = () => outcome === "kept" || events.some((event) => event.type === "state" && event.state === "connected");
  await vi.waitFor(
    () => {
      expect(relinked(), "connected on a new link").toBe(true);
      expect(socket.getState()).toBe("connected");
    },
    { timeout: SETTLE_MS, interval: 5 },
  );
}

/** What an unauthenticated frame may cause: a refused frame, an unverified error, and a lost link that comes back. */
function allowed(event: SocketEvent, probeId: string): boolean {
  switch (event.type) {
    case "state":
      return event.state === "connecting" || event.state === "error" || event.state === "connected";
    case "cache_timer":
      return event.snapshot === null;
    case "error":
      // A plain error is passed on only marked unverified, with no text of its writer beyond short tokens.
      return (
        event.frame.code === "bad_frame" ||
        (event.frame.unverified === true &&
          event.frame.message === "Unverified error frame" &&
          (event.frame.id === undefined || /^[A-Za-z0-9_.-]{1,64}$/.test(String(event.frame.id))))
      );
    case "welcome":
      return JSON.stringify(event.frame) === JSON.stringify(welcome);
    case "message":
      return event.frame.id === probeId;
    default:
      return false;
  }
}

async function hostileCase(input: Hostile): Promise<void> {
  const conn = await currentConnection();
  // Each case meets a link that has lasted, as the link in use has: one lost
  // within seconds of its welcome would wait out a growing back-off instead
  // of coming back at once, and three hundred cases would take hours.
  socket.linkLasted = true;
  socket.reconnectAttempt = 0;
  cursor = (await double.log({ since: cursor })).at(-1)?.seq ?? cursor;
  events.length = 0;
  const probeId = `probe-${++probes}`;
  if (input.kind === "tampered") await double.fault({ kind: "flip_bits", conn, bits: input.bits, frame: input.frame });
  else await double.fault({ kind: "send", conn, text: render(input) });
  await double
    .send({ t: "msg", id: probeId, role: "assistant", text: "probe" }, { conn })
    .catch(() => undefined); // the link may have failed already
  await waitConnected(await settle(conn, probeId));

  const shown = JSON.stringify(events);
  expect(unhandled, "unhandled rejections").toEqual([]);
  expect(events.filter((event) => !allowed(event, probeId)), shown).toEqual([]);
  expect(shown.includes(MARKER), "the writer's text was passed on").toBe(false);
  expect(store.stored, "stored agent").toEqual(stored);
  expect(socket.getWelcome(), "kept welcome").toEqual(welcome);
  expect(socket.manualClose).toBe(false);
}

beforeAll(async () => {
  process.on("unhandledRejection", onUnhandled);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  double = await startAgentDouble({ relays: 1 });
  // Only the direct route: a lost link comes back at once through the stored
  // server. No feature that makes the welcome start a conversation of its own.
  await double.script({ localServer: null, relays: [], features: ["e2e", "history"] });
  device = await double.addDevice();
  store = new MemoryConnectionStore({ deviceId: device.deviceId, deviceKey: device.deviceKey, e2e: true, server: double.info.direct });
  const WS = nodeWebSocket({}, (text) => {
    if (isEnvelopeText(text)) envelopes.push(text);
  });
  socket = new ZunSocket({ store, WebSocket: WS });
  socket.subscribe((event) => events.push(event));
  welcome = await socket.connect("Zun Desktop");
  // Sealed traffic to mutate: a reply to a message, the session list, the history.
  socket.sendText("hello");
  socket.requestSessions();
  socket.requestHistory();
  await vi.waitFor(() => expect(envelopes.length).toBeGreaterThanOrEqual(5), { timeout: SETTLE_MS, interval: 5 });
  stored = structuredClone(store.stored as StoredConnection);
}, 30_000);

afterAll(async () => {
  process.off("unhandledRejection", onUnhandled);
  await socket?.disconnectAndForget().catch(() => undefined);
  await double?.stop();
  vi.restoreAllMocks();
});

describe("hostile frames on an authenticated link", () => {
  it(`leave the agent, its welcome and the link as they were (seed ${SEED})`, async () => {
    await fc.assert(fc.asyncProperty(hostile, hostileCase), { seed: SEED, numRuns: RUNS, endOnFailure: true });

    // The link still carries a conversation.
    const reply = new Promise<Frame>((resolve) => {
      const off = socket.subscribe((event) => {
        if (event.type === "message" && event.frame.role !== "user") {
          off();
          resolve(event.frame);
        }
      });
    });
    socket.sendText("still there?");
    await expect(reply).resolves.toMatchObject({ t: "msg" });
    expect(unhandled).toEqual([]);
  });
});
