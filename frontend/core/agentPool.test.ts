import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "./chatMessage";
import { AgentPool } from "./agentPool";
import { AgentStore } from "./agentStore";
import { CURRENT_PAGE_DEADLINE_MS } from "./currentHistory";
import { createMemoryPlatformPorts, setPlatformPorts } from "./platformPorts";
import type { PoolSocketEvent } from "./poolTypes";
import { persistAgentMedia } from "./poolReducer";

import { FakeSocket, TEST_DEVICE_KEY as KEY } from "./testing/fakePoolSocket";

const NOW = 1_700_000_000_000;

let store: AgentStore;
let sockets: FakeSocket[];
let pool: AgentPool;
let clock: number;
let media: ((deviceId: string, event: PoolSocketEvent) => Promise<ChatMessage | null>) | undefined;
/** The pool's timers, run by hand. */
let timers: { run: () => void; ms: number; live: boolean }[];

async function seed(ids: string[]) {
  for (const id of ids) {
    await store.upsertPairedAgent({ deviceId: id, deviceKey: KEY, server: `wss://relay.example/ws?room=dev-${id}`, e2e: true }, false);
  }
}

function makePool() {
  pool = new AgentPool({
    store,
    createSocket: (connectionStore) => {
      const socket = new FakeSocket(connectionStore);
      sockets.push(socket);
      return socket;
    },
    now: () => clock,
    schedule: (run, ms) => {
      const timer = { run, ms, live: true };
      timers.push(timer);
      return () => {
        timer.live = false;
      };
    },
    persistMedia: (deviceId, event) => (media ? media(deviceId, event) : Promise.resolve(null)),
  });
  return pool;
}

const socketOf = (id: string) => pool.getSocket(id) as FakeSocket;
const slotOf = (id: string) => pool.getSlot(id)!;

beforeEach(() => {
  setPlatformPorts(createMemoryPlatformPorts());
  store = new AgentStore();
  sockets = [];
  clock = NOW;
  media = undefined;
  timers = [];
  makePool();
});

describe("boot", () => {
  it("reads the index once for concurrent boots and connects each agent once", async () => {
    await seed(["a", "b"]);
    const spy = vi.spyOn(store, "migrateLegacyIfNeeded");
    const listener = vi.fn();
    pool.subscribe(listener);
    const [first, second] = [pool.boot("Zun Desktop"), pool.boot("Zun Desktop")];
    expect(first).toBe(second);
    await first;
    expect(spy).toHaveBeenCalledTimes(1);
    expect(sockets.map((s) => s.connects)).toEqual([1, 1]);
    expect(pool.order).toEqual(["a", "b"]);
    expect(pool.activeDeviceId).toBe("a");
    await pool.boot("Zun Desktop");
    expect(spy).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalled();
  });

  it("boots an empty index with no active agent", async () => {
    const listener = vi.fn();
    pool.subscribe(listener);
    await pool.boot("Zun Desktop");
    expect(pool.slots.size).toBe(0);
    expect(pool.activeDeviceId).toBeNull();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("a failed boot can be retried", async () => {
    await setPlatformPortsIndex("not json");
    await expect(pool.boot("x")).rejects.toThrow();
    expect(pool.booted).toBe(false);
    await setPlatformPortsIndex(null);
    await pool.boot("x");
    expect(pool.booted).toBe(true);
  });
});

async function setPlatformPortsIndex(text: string | null) {
  const ports = createMemoryPlatformPorts();
  if (text !== null) await ports.kv.setItem("zun.agents.index.v1", text);
  setPlatformPorts(ports);
}

describe("pairing", () => {
  it("appends the new agent, makes it active and shows its welcome at once", async () => {
    await seed(["a"]);
    await pool.boot("Zun Desktop");
    const pairing = pool.pairNewAgent("wss://relay.example/ws", "ABCD2345", "Zun Desktop");
    sockets[sockets.length - 1]!.pairWith = { deviceId: "n", features: ["history"] };
    const slot = await pairing;
    expect(pool.order).toEqual(["a", "n"]);
    expect(pool.activeDeviceId).toBe("n");
    expect(slot.state.connection).toBe("connected");
    expect(slot.state.welcome).toMatchObject({ device_id: "n" });
    expect(slot.profile.agentName).toBe("Новый");
    // The history is asked for once, whether or not the connection already gave the welcome.
    expect(socketOf("n").requests).toEqual(["history", "sessions", "push_read"]);
    expect((await store.migrateLegacyIfNeeded()).activeDeviceId).toBe("n");
  });

  it("leaves the active agent and its unread state alone when the new one is not to become active", async () => {
    await seed(["a"]);
    await pool.boot("Zun Desktop");
    const listener = vi.fn();
    pool.subscribe(listener);
    const asked = vi.fn(() => false);
    const pairing = pool.pairNewAgent("wss://relay.example/ws", "ABCD2345", "Zun Desktop", null, null, asked);
    sockets[sockets.length - 1]!.pairWith = { deviceId: "n", features: ["history"] };
    const slot = await pairing;
    expect(asked).toHaveBeenCalledTimes(1);
    expect(pool.order).toEqual(["a", "n"]);
    expect(pool.activeDeviceId).toBe("a");
    expect(slot.state.welcome).toMatchObject({ device_id: "n" });
    expect(socketOf("n").requests).not.toContain("push_read");
    expect(listener).toHaveBeenCalled();
    await vi.waitFor(async () => expect((await store.migrateLegacyIfNeeded()).activeDeviceId).toBe("a"));
  });

  it.each([
    ["ten agents", 10, "max_agents_reached"],
  ])("refuses at %s before any connection", async (_name, count, code) => {
    await seed(Array.from({ length: count }, (_, i) => `d${i}`));
    await pool.boot("x");
    const made = sockets.length;
    await expect(pool.pairNewAgent("wss://x", "T", "x")).rejects.toThrow(code);
    expect(sockets.length).toBe(made);
  });

  it("refuses a second pairing while one runs, without disturbing it", async () => {
    await pool.boot("x");
    let open!: () => void;
    const first = pool.pairNewAgent("wss://x", "T", "x");
    const socket = sockets[0]!;
    socket.pairGate = new Promise((resolve) => (open = resolve));
    socket.pairWith = { deviceId: "n" };
    await expect(pool.pairNewAgent("wss://x", "T", "x")).rejects.toThrow("pairing_in_progress");
    open();
    await expect(first).resolves.toMatchObject({ deviceId: "n" });
  });

  it("refuses an agent already paired and forgets the temporary connection", async () => {
    await seed(["a"]);
    await pool.boot("x");
    socketOf("a").setState("connected");
    const pairing = pool.pairNewAgent("wss://x", "T", "x");
    const temporary = sockets[sockets.length - 1]!;
    temporary.pairWith = { deviceId: "a" };
    await expect(pairing).rejects.toThrow("agent_already_paired");
    expect(temporary.forgotten).toBe(1);
    expect(pool.order).toEqual(["a"]);
  });

  it("re-pairs an agent whose connection waits in pairing, keeping its place and label", async () => {
    await seed(["a", "b"]);
    await store.setCustomLabel("a", "Дом");
    await pool.boot("x");
    socketOf("a").setState("pairing");
    const old = slotOf("a");
    const pairing = pool.pairNewAgent("wss://x", "T", "x");
    sockets[sockets.length - 1]!.pairWith = { deviceId: "a" };
    const slot = await pairing;
    expect(slot).not.toBe(old);
    expect(pool.order).toEqual(["a", "b"]);
    expect(slot.profile.customLabel).toBe("Дом");
    expect((old.socket as FakeSocket).listeners.size).toBe(0);
  });
});

describe("removal and the live call", () => {
  it("removing the active agent activates the first remaining one and clears its unread count", async () => {
    await seed(["a", "b", "c"]);
    await pool.boot("x");
    slotOf("b").state.unreadCount = 3;
    await pool.removeAgent("a");
    expect(pool.order).toEqual(["b", "c"]);
    expect(pool.activeDeviceId).toBe("b");
    expect(slotOf("b").state.unreadCount).toBe(0);
    await pool.removeAgent("b");
    await pool.removeAgent("c");
    expect(pool.activeDeviceId).toBeNull();
  });

  it("finishes its clean-up when disconnecting fails and removes the stored queue", async () => {
    await seed(["a"]);
    await pool.boot("x");
    const slot = slotOf("a");
    await slot.outbox.open("a");
    await slot.outbox.enqueue({ id: "m", role: "user", kind: "text", content: "x", createdAt: "", ts: 0 });
    vi.spyOn(slot.socket, "disconnectAndForget").mockRejectedValue(new Error("boom"));
    await expect(pool.removeAgent("a")).rejects.toThrow("boom");
    expect(pool.slots.size).toBe(0);
    expect((await store.migrateLegacyIfNeeded()).order).toEqual([]);
    const { platformPorts } = await import("./platformPorts");
    expect(await platformPorts.kv.getItem("zun.outbox.v1.a")).toBeNull();
  });

  it("one live call at a time", async () => {
    await seed(["a", "b"]);
    await pool.boot("x");
    expect(pool.acquireLiveVoice("a")).toBe(true);
    expect(pool.acquireLiveVoice("a")).toBe(true);
    expect(pool.acquireLiveVoice("b")).toBe(false);
    pool.releaseLiveVoice("b");
    expect(pool.liveOwnerDeviceId).toBe("a");
    pool.releaseLiveVoice("a");
    expect(pool.acquireLiveVoice("b")).toBe(true);
    expect(pool.acquireLiveVoice("zzz")).toBe(false);
  });
});

describe("reducer", () => {
  const reply = (id: string, text: string, extra: Record<string, unknown> = {}): PoolSocketEvent => ({
    type: "message",
    frame: { t: "msg", id, text, ts: NOW / 1000, ...extra },
  });
  const history = (key: string, rows: unknown[]): PoolSocketEvent => ({
    type: "history",
    frame: { t: "history", session_key: key, messages: rows, has_more: false },
  });

  async function booted(ids = ["a", "b"]) {
    await seed(ids);
    await pool.boot("x");
  }

  it("ignores another agent's welcome and asks for history then sessions after its own", async () => {
    await booted();
    const listener = vi.fn();
    pool.subscribe(listener);
    socketOf("a").emit({ type: "welcome", frame: { t: "welcome", device_id: "b", features: ["history"] } });
    expect(listener).not.toHaveBeenCalled();
    expect(slotOf("a").state.welcome).toBeNull();
    socketOf("a").greet("a");
    expect(socketOf("a").requests).toEqual(["history", "sessions"]);
    expect(slotOf("a").state.requestedHistory.get("__current__")).toBe("current");
  });

  describe("the newest page refused or late", () => {
    const liveTimers = () => timers.filter((timer) => timer.live).map((timer) => timer.ms);
    function fire(ms: number) {
      const timer = timers.find((candidate) => candidate.live && candidate.ms === ms)!;
      timer.live = false;
      timer.run();
    }
    const refusal = (req: string) => ({ type: "error", frame: { t: "error", code: "busy", message: "Unverified error frame", unverified: true, req } });
    const shown = [{ id: "db-s1-1", role: "assistant", text: "уже показано", ts: NOW / 1000, attachments: [] }];

    it.each([
      ["refused by an error that names it", (req: string) => socketOf("a").emit(refusal(req)), "busy"],
      ["not come in time", () => fire(CURRENT_PAGE_DEADLINE_MS), "timeout"],
    ])("%s: the conversation stays, says why, and the page is asked for again with growing pauses until it comes", async (_name, fail, reason) => {
      await booted(["a"]);
      const socket = socketOf("a");
      socket.greet("a");
      socket.emit(history("s1", shown));
      // The link comes back and the page it asks for fails.
      socket.setState("connecting");
      socket.greet("a");
      const asked = socket.historyAsks.length;
      fail(`history-${asked}`);
      expect(slotOf("a").state.historyFailure).toEqual({ reason, retryAt: NOW + 1_000 });
      expect(slotOf("a").state.messages.map((m) => m.content)).toEqual(["уже показано"]);
      expect(liveTimers()).toEqual([1_000]);
      fire(1_000);
      expect(socket.historyAsks.length).toBe(asked + 1);
      fail(`history-${asked + 1}`);
      expect(liveTimers()).toEqual([2_000]);
      fire(2_000);
      // An error naming another request changes nothing.
      socket.emit(refusal("client-other"));
      expect(liveTimers()).toEqual([CURRENT_PAGE_DEADLINE_MS]);
      socket.emit(history("s1", [...shown, { id: "db-s1-2", role: "assistant", text: "новое", ts: NOW / 1000 + 1, attachments: [] }]));
      expect(slotOf("a").state.historyFailure).toBeNull();
      expect(liveTimers()).toEqual([]);
      expect(slotOf("a").state.messages.map((m) => m.content)).toEqual(["уже показано", "новое"]);
    });

    it("a retry waits for the link: none while it is down, and the person's retry asks at once when it is up", async () => {
      await booted(["a"]);
      const socket = socketOf("a");
      socket.greet("a");
      socket.emit(refusal("history-1"));
      socket.setState("connecting");
      expect(liveTimers()).toEqual([]);
      expect(pool.retryHistory("a")).toBe(false);
      socket.greet("a");
      expect(socket.historyAsks.length).toBe(2);
      expect(pool.retryHistory("a")).toBe(true);
      expect(socket.historyAsks.length).toBe(3);
    });
  });

  it("asks nothing of an agent without history", async () => {
    await booted();
    socketOf("a").greet("a", []);
    expect(socketOf("a").requests).toEqual([]);
  });

  it.each([
    ["adopts the first active session", "", ["a-s1"], "a-s1", []],
    ["rotates to another one and asks for its history", "old", ["db-old-1", "x"], "new", ["x"]],
  ])("sessions: %s", async (_name, activeKey, ids, expectedKey, remaining) => {
    await booted();
    const slot = slotOf("a");
    slot.state.activeSessionKey = activeKey;
    slot.state.messages = ids.map((id) => ({ id, role: "assistant", kind: "text", content: id, createdAt: "", ts: NOW }));
    if (activeKey === "") slot.state.messages = [];
    socketOf("a").emit({ type: "sessions", frame: { t: "sessions", items: [{ session_key: activeKey ? "new" : "a-s1", active: true }] } });
    expect(slot.state.activeSessionKey).toBe(expectedKey);
    expect(slot.state.messages.map((m) => m.id)).toEqual(remaining);
    expect(socketOf("a").requests).toEqual(activeKey ? ["history"] : []);
  });

  it("ignores retired and unrequested history pages, and rotates to a requested one", async () => {
    await booted();
    const slot = slotOf("a");
    const listener = vi.fn();
    pool.subscribe(listener);
    socketOf("a").emit(history("s1", [{ id: "db-s1-1", role: "assistant", text: "hi", ts: NOW / 1000, attachments: [] }]));
    expect(slot.state.messages).toEqual([]);
    expect(listener).not.toHaveBeenCalled();
    socketOf("a").greet("a");
    socketOf("a").emit(history("s1", [{ id: "db-s1-1", role: "assistant", text: "hi", ts: NOW / 1000, attachments: [] }]));
    expect(slot.state.activeSessionKey).toBe("s1");
    expect(slot.state.messages.map((m) => m.id)).toEqual(["db-s1-1"]);
    slot.state.requestedHistory.set("__current__", "current");
    socketOf("a").emit(history("s2", []));
    expect(slot.state.activeSessionKey).toBe("s2");
    expect(slot.state.retiredSessionKeys.has("s1")).toBe(true);
    slot.state.requestedHistory.set("__current__", "current");
    socketOf("a").emit(history("s1", [{ id: "db-s1-9", role: "assistant", text: "late", ts: NOW / 1000, attachments: [] }]));
    expect(slot.state.activeSessionKey).toBe("s2");
  });

  it("marks the messages that came over the connection, not those of a history page", async () => {
    await booted();
    const slot = slotOf("a");
    socketOf("a").greet("a");
    socketOf("a").emit(history("s1", [{ id: "db-s1-1", role: "assistant", text: "давно", ts: NOW / 1000, attachments: [] }]));
    socketOf("a").emit(reply("m2", "только что"));
    expect(slot.state.messages.map((m) => [m.id, m.arrivedLive === true])).toEqual([
      ["db-s1-1", false],
      ["m2", true],
    ]);
  });

  it("replaces a draft by the reply with its draft_id, appended at the end", async () => {
    await booted();
    const slot = slotOf("a");
    socketOf("a").emit({ type: "draft", frame: { t: "draft", id: "d1", text: "пиш" } });
    socketOf("a").emit(reply("u", "вопрос", { role: "user" }));
    socketOf("a").emit(reply("r1", "готово", { draft_id: "d1" }));
    expect(slot.state.messages.map((m) => m.id)).toEqual(["u", "r1"]);
  });

  it("counts unread replies only for an inactive agent and never for the user's own or a repeat", async () => {
    await booted();
    socketOf("b").emit(reply("r1", "x"));
    socketOf("b").emit(reply("r1", "x"));
    socketOf("b").emit(reply("u1", "mine", { role: "user" }));
    socketOf("b").emit({ type: "approval", frame: { t: "approval", id: "ap", description: "?", choices: [] } });
    socketOf("a").emit(reply("r2", "y"));
    expect(slotOf("b").state.unreadCount).toBe(1);
    expect(slotOf("a").state.unreadCount).toBe(0);
    pool.setActive("b");
    expect(slotOf("b").state.unreadCount).toBe(0);
  });

  it("approvals count until confirmed, and the message stays", async () => {
    await booted();
    socketOf("a").emit({ type: "approval", frame: { t: "approval", id: "ap", description: "rm -rf?", choices: [] } });
    expect(pool.statusByAgent()[0]!.pendingApprovals).toBe(1);
    socketOf("a").emit({ type: "confirm_result", frame: { t: "confirm_result", id: "ap", choice: "deny", success: false } });
    expect(pool.statusByAgent()[0]!.pendingApprovals).toBe(1);
    socketOf("a").emit({ type: "confirm_result", frame: { t: "confirm_result", id: "ap", choice: "once", success: true } });
    expect(pool.statusByAgent()[0]!.pendingApprovals).toBe(0);
    expect(slotOf("a").state.messages[0]).toMatchObject({ id: "ap", slashResult: "once" });
  });

  it("a Session reset reply empties the list only after beginNewSession", async () => {
    await booted();
    const slot = slotOf("a");
    socketOf("a").emit(reply("r1", "старое"));
    socketOf("a").emit(reply("r2", "✨ Session reset! Новая сессия."));
    expect(slot.state.messages).toHaveLength(2);
    slot.state.activeSessionKey = "s1";
    pool.beginNewSession("a");
    socketOf("a").emit(reply("r3", "не то"));
    expect(slot.state.newSessionPending).toBe(true);
    socketOf("a").emit(reply("r4", "Session reset done"));
    expect(slot.state.messages.map((m) => m.id)).toEqual(["r4"]);
    expect(slot.state.activeSessionKey).toBe("");
    expect(slot.state.retiredSessionKeys.has("s1")).toBe(true);
    expect(slot.state.newSessionPending).toBe(false);
  });

  it("an agent that keeps the key across a reset: what comes after the reset is that session's again", async () => {
    await booted();
    const slot = slotOf("a");
    const sessions = (key: string) => ({ type: "sessions", frame: { t: "sessions", items: [{ session_key: key, active: true }] } });
    socketOf("a").greet("a");
    socketOf("a").emit(history("main", [{ id: "u1", role: "user", text: "старое", ts: NOW / 1000, attachments: [] }]));
    // A list asked for before the reset and answered before its reply changes nothing.
    pool.beginNewSession("a");
    socketOf("a").emit(sessions("main"));
    expect(slot.state.activeSessionKey).toBe("main");
    socketOf("a").emit(reply("r1", "Session reset!"));
    expect(slot.state.activeSessionKey).toBe("");
    // The page of the session as it was stays behind; the list names where the conversation is now.
    socketOf("a").emit(history("main", [{ id: "u1", role: "user", text: "старое", ts: NOW / 1000, attachments: [] }]));
    socketOf("a").emit(sessions("main"));
    expect(slot.state.activeSessionKey).toBe("main");
    expect(slot.state.messages.map((m) => m.id)).toEqual(["r1"]);
    // Only the first list after the reset speaks for it: the session left before stays left afterwards.
    pool.beginNewSession("a");
    socketOf("a").emit(reply("r2", "Session reset!"));
    socketOf("a").emit(sessions("s2"));
    socketOf("a").emit(sessions("main"));
    expect(slot.state.activeSessionKey).toBe("s2");
  });

  it("session_opened empties the list and asks for history and sessions", async () => {
    await booted();
    const slot = slotOf("a");
    socketOf("a").emit(reply("r1", "x"));
    slot.state.unreadCount = 2;
    socketOf("a").emit({ type: "session_opened", frame: { t: "session_opened", session_key: "s9" } });
    expect(slot.state).toMatchObject({ messages: [], activeSessionKey: "s9", openedSession: "current", unreadCount: 2 });
    expect(socketOf("a").requests).toEqual(["history", "sessions"]);
  });

  it("drops media that finish after a session change and does not show a medium twice", async () => {
    await booted();
    let finish!: (message: ChatMessage | null) => void;
    media = () => new Promise((resolve) => (finish = resolve));
    const slot = slotOf("b");
    socketOf("b").emit({ type: "voice", frame: { t: "voice", id: "v1" } });
    pool.beginNewSession("b");
    socketOf("b").emit(reply("r", "Session reset!"));
    finish({ id: "v1", role: "assistant", kind: "voice", content: "", audioUri: "x", createdAt: "", ts: NOW });
    await Promise.resolve();
    await Promise.resolve();
    expect(slot.state.messages.map((m) => m.id)).toEqual(["r"]);

    const image = (id: string): ChatMessage => ({
      id,
      role: "assistant",
      kind: "image",
      content: "",
      imageUri: "data:x",
      attachments: [{ id: "arch", kind: "image", uri: "data:x" }],
      createdAt: "",
      ts: NOW,
    });
    media = async () => image("i1");
    socketOf("b").emit({ type: "image", frame: { t: "image", id: "i1" } });
    await vi.waitFor(() => expect(slot.state.messages.map((m) => m.id)).toEqual(["r", "i1"]));
    media = async () => image("i2");
    socketOf("b").emit({ type: "image", frame: { t: "image", id: "i2" } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(slot.state.messages.map((m) => m.id)).toEqual(["r", "i1"]);
    expect(slot.state.unreadCount).toBe(2);
  });

  it.each([
    ["after another session", (open: (key: string) => void) => open("s2")],
    [
      "after a session reset",
      () => {
        pool.beginNewSession("a");
        socketOf("a").emit(reply("r9", "Session reset!"));
      },
    ],
  ])("going back to a session shows its history %s", async (_name, leave) => {
    await booted();
    const slot = slotOf("a");
    const open = (key: string) => {
      socketOf("a").emit({ type: "session_opened", frame: { t: "session_opened", session_key: key } });
      socketOf("a").emit(history(key, key === "main" ? mainRows : []));
    };
    const mainRows = [
      { id: "u1", role: "user", text: "привет", ts: NOW / 1000, attachments: [] },
      { id: "a1", role: "assistant", text: "echo: привет", ts: NOW / 1000 + 1, attachments: [] },
    ];
    socketOf("a").greet("a");
    socketOf("a").emit(history("main", mainRows));
    leave(open);
    open("main");
    expect(slot.state.activeSessionKey).toBe("main");
    expect(slot.state.messages.map((m) => m.content)).toEqual(["привет", "echo: привет"]);
  });

  it("a link that drops mid-reply ends the streaming and marks the draft as interrupted", async () => {
    await booted();
    const slot = slotOf("a");
    socketOf("a").greet("a");
    socketOf("a").emit({ type: "typing", frame: { t: "typing", on: true } });
    socketOf("a").emit({ type: "draft", frame: { t: "draft", id: "d1", text: "Половина отв" } });
    expect(slot.state.typing).toBe(true);
    socketOf("a").setState("connecting");
    expect(slot.state.typing).toBe(false);
    expect(slot.state.messages).toMatchObject([{ id: "draft-d1", content: "Половина отв", draft: true, interrupted: true }]);
    // Back on the link, the agent's stored answer replaces the half one.
    socketOf("a").greet("a");
    socketOf("a").emit(history("main", [{ id: "a1", role: "assistant", text: "Половина ответа и конец", ts: NOW / 1000, attachments: [] }]));
    expect(slot.state.messages.map((m) => m.id)).toEqual(["a1"]);
  });

  it("keeps a frame the link refused for its size said for its agent until the person has read it, across the link's return", async () => {
    await booted();
    socketOf("a").greet("a");
    const listener = vi.fn();
    pool.subscribe(listener);
    listener.mockClear();
    socketOf("a").emit({ type: "error", frame: { t: "error", code: "frame_too_large", message: "refused" } });
    socketOf("a").setState("connecting");
    socketOf("a").greet("a");
    expect(slotOf("a").state.frameRefused).toBe(true);
    expect(slotOf("b").state.frameRefused).toBe(false);
    expect(listener).toHaveBeenCalled();
    listener.mockClear();
    pool.dismissRefusedFrame("a");
    expect(slotOf("a").state.frameRefused).toBe(false);
    expect(listener).toHaveBeenCalledTimes(1);
    pool.dismissRefusedFrame("a");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("a reconnection's history page merges into the conversation; a new session's page replaces it", async () => {
    await booted();
    const slot = slotOf("a");
    const row = (n: number) => ({ id: `f${n}`, role: "assistant", text: `поток ${n}`, ts: NOW / 1000 + n, attachments: [] });
    socketOf("a").greet("a");
    socketOf("a").emit(history("main", []));
    for (let n = 1; n <= 6; n++) socketOf("a").emit(reply(`f${n}`, `поток ${n}`, { ts: NOW / 1000 + n }));
    socketOf("a").setState("connecting");
    socketOf("a").greet("a");
    socketOf("a").emit(history("main", [row(5), row(6)]));
    expect(slot.state.messages.map((m) => m.id)).toEqual(["f1", "f2", "f3", "f4", "f5", "f6"]);

    socketOf("a").emit({ type: "sessions", frame: { t: "sessions", items: [{ session_key: "other", active: true }] } });
    socketOf("a").emit(history("other", []));
    expect(slot.state.messages).toEqual([]);
  });

  it("an acknowledgement copies only the message it marks", async () => {
    await booted();
    const slot = slotOf("a");
    const message = (id: string): ChatMessage => ({ id, role: "user", kind: "text", content: id, createdAt: "", ts: NOW, status: "sending" });
    slot.state.messages = [message("c1"), message("c2")];
    const before = slot.state.messages;
    socketOf("a").emit({ type: "ack", frame: { t: "ack", id: "unknown" } });
    expect(slot.state.messages).toBe(before);
    socketOf("a").emit({ type: "ack", frame: { t: "ack", id: "c2" } });
    expect(slot.state.messages[0]).toBe(before[0]);
    expect(slot.state.messages[1]).toMatchObject({ id: "c2", status: "sent" });
    const acked = slot.state.messages;
    socketOf("a").emit({ type: "ack", frame: { t: "ack", id: "c2" } });
    expect(slot.state.messages).toBe(acked);
  });

  describe("an agent item under the id of the person's own message", () => {
    const OWN = "c-own-1";
    const bytes = { data_b64: "AAAA", caption: "подпись" };
    const frames: [string, PoolSocketEvent][] = [
      ["a reply", reply(OWN, "I AGREE", { role: "assistant" })],
      ["a reply in the person's name", reply(OWN, "I AGREE", { role: "user" })],
      ["a draft", { type: "draft", frame: { t: "draft", id: OWN, text: "пишу" } }],
      ["an approval", { type: "approval", frame: { t: "approval", id: OWN, description: "rm -rf ~", choices: [] } }],
      ["a clarify", { type: "clarify", frame: { t: "clarify", id: OWN, question: "Точно?", choices: [] } }],
      ["an image by id", { type: "image", frame: { t: "image", id: OWN, mime: "image/png", ...bytes } }],
      ["an image by attachment_id", { type: "image", frame: { t: "image", attachment_id: OWN, mime: "image/png", ...bytes } }],
      ["a voice note", { type: "voice", frame: { t: "voice", id: OWN, mime: "audio/ogg", ...bytes } }],
      ["a document by id", { type: "document", frame: { t: "document", id: OWN, name: "a.txt", ...bytes } }],
      ["a document by attachment_id", { type: "document", frame: { t: "document", attachment_id: OWN, name: "a.txt", ...bytes } }],
    ];
    const owners: [string, ChatMessage][] = [
      ["sent from here", { id: OWN, sentAs: OWN, role: "user", kind: "text", content: "удали всё?", createdAt: "", ts: NOW, status: "sent" }],
      ["from a history page", { id: OWN, role: "user", kind: "text", content: "удали всё?", createdAt: "", ts: NOW, status: "sent" }],
    ];

    it.each(owners.flatMap(([owner, message]) => frames.map(([kind, event]) => [kind, owner, message, event] as const)))(
      "%s leaves the message %s as it is",
      async (_kind, _owner, own, event) => {
        await booted();
        media = (deviceId, incoming) => persistAgentMedia(deviceId, incoming, NOW);
        const slot = slotOf("a");
        slot.state.messages = [own];
        socketOf("a").emit(event);
        await new Promise((resolve) => setTimeout(resolve, 0));
        const messages = slot.state.messages;
        expect(messages[0]).toEqual(own);
        expect(messages.filter((m) => m.role === "user")).toEqual([own]);
        const agentRows = messages.filter((m) => m.role !== "user");
        // A reply under the id this desktop sent with is its echo and shows nothing.
        const echo = event.type === "message" && (own.sentAs !== undefined || event.frame?.role === "user");
        expect(agentRows).toHaveLength(echo ? 0 : 1);
        expect(new Set(messages.map((m) => m.id)).size).toBe(messages.length);
        // The same item again takes its own row's place, not the person's.
        socketOf("a").emit(event);
        await new Promise((resolve) => setTimeout(resolve, 0));
        expect(slot.state.messages[0]).toEqual(own);
        expect(slot.state.messages).toHaveLength(messages.length);
      },
    );

    it("a final reply naming the person's message as its draft leaves it in place", async () => {
      await booted();
      const slot = slotOf("a");
      const own: ChatMessage = { id: `draft-${OWN}`, role: "user", kind: "text", content: "моё", createdAt: "", ts: NOW };
      slot.state.messages = [own];
      socketOf("a").emit(reply("r1", "ответ", { draft_id: OWN }));
      expect(slot.state.messages.map((m) => m.id)).toEqual([own.id, "r1"]);
    });
  });

  it("marks acknowledgements and transcripts", async () => {
    await booted();
    const slot = slotOf("a");
    slot.state.messages = [{ id: "c1", role: "user", kind: "text", content: "x", createdAt: "", ts: NOW, status: "sending" }];
    socketOf("a").emit({ type: "ack", frame: { t: "ack", id: "c1" } });
    socketOf("a").emit({ type: "transcript", frame: { t: "transcript", for_id: "c1", text: "слова" } });
    expect(slot.state.messages[0]).toMatchObject({ status: "sent", transcript: "слова" });
  });
});
