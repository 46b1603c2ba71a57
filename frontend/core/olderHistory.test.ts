import { beforeEach, describe, expect, it, vi } from "vitest";
import { AgentPool } from "./agentPool";
import { AgentStore } from "./agentStore";
import type { ChatMessage } from "./chatMessage";
import { NEWEST_PAGE_ROWS, OLDER_PAGE_DEADLINE_MS, olderRequestFailure, pendingOlderRequest } from "./olderHistory";
import { createMemoryPlatformPorts, setPlatformPorts } from "./platformPorts";
import type { PoolSocketEvent } from "./poolTypes";
import { FakeSocket, TEST_DEVICE_KEY as KEY } from "./testing/fakePoolSocket";

const NOW = 1_700_000_000_000;
// Row times as an agent writes them: seconds with a fraction.
const T0 = 1_699_990_000.123;

let pool: AgentPool;
let socket: FakeSocket;
let clock: number;

beforeEach(async () => {
  setPlatformPorts(createMemoryPlatformPorts());
  clock = NOW;
  const store = new AgentStore();
  await store.upsertPairedAgent({ deviceId: "a", deviceKey: KEY, server: "wss://relay.example/ws?room=dev-a", e2e: true }, false);
  pool = new AgentPool({
    store,
    createSocket: (connectionStore) => (socket = new FakeSocket(connectionStore)),
    now: () => clock,
    persistMedia: () => Promise.resolve(null),
  });
  await pool.boot("x");
  socket.greet("a");
});

const state = () => pool.getSlot("a")!.state;
const texts = () => state().messages.map((m) => m.content);

/** Rows n..m of session "s1", one second apart. */
function rows(from: number, to: number) {
  const list = [];
  for (let n = from; n <= to; n++) list.push({ id: `db-s1-${n}`, role: "assistant", text: `Сообщение ${n}`, ts: T0 + n, attachments: [] });
  return list;
}

function page(list: unknown[], hasMore: boolean, key = "s1"): PoolSocketEvent {
  return { type: "history", frame: { t: "history", session_key: key, messages: list, has_more: hasMore } };
}

describe("older history pages", () => {
  it("are asked for one at a time before the oldest row, put above the conversation, until the agent has no more", () => {
    socket.emit(page(rows(51, 100), true));
    const newest = state().messages;

    expect(pool.requestOlderHistory("a")).toBe(true);
    // More scrolling while the page is on its way asks nothing more.
    expect(pool.requestOlderHistory("a")).toBe(false);
    expect(socket.historyAsks.slice(1)).toEqual([{ sessionKey: "s1", beforeTs: T0 + 51 }]);

    socket.emit(page(rows(1, 50), true));
    expect(texts()).toEqual(Array.from({ length: 100 }, (_, i) => `Сообщение ${i + 1}`));
    // What was shown stays the very same records, below the new ones.
    expect(state().messages.slice(50)).toEqual(newest);
    newest.forEach((message, i) => expect(state().messages[50 + i]).toBe(message));

    expect(pool.requestOlderHistory("a")).toBe(true);
    expect(socket.historyAsks.at(-1)).toEqual({ sessionKey: "s1", beforeTs: T0 + 1 });
    socket.emit(page([], false));
    expect(texts()).toHaveLength(100);
    expect(pool.requestOlderHistory("a")).toBe(false);
    expect(socket.historyAsks).toHaveLength(3);
  });

  it.each([
    ["the agent said the conversation starts here", () => socket.emit(page(rows(1, 50), false))],
    ["the newest page is still on its way", () => {}],
    ["the agent cannot be reached", () => {
      socket.emit(page(rows(51, 100), true));
      socket.requestHistory = () => {
        throw new Error("not_connected");
      };
    }],
  ])("are not asked for when %s", (_name, arrange) => {
    arrange();
    const asks = socket.historyAsks.length;
    expect(pool.requestOlderHistory("a")).toBe(false);
    expect(socket.historyAsks).toHaveLength(asks);
    expect(state().olderRequest).toBeNull();
  });

  it("a request lost with its link can be made again, and the newest page after reconnecting is not taken for it", () => {
    socket.emit(page(rows(51, 100), true));
    expect(pool.requestOlderHistory("a")).toBe(true);
    socket.setState("disconnected");
    socket.greet("a");
    // The reconnection's newest page brings one more message and is merged as the newest.
    socket.emit(page(rows(52, 101), true));
    expect(texts().at(-1)).toBe("Сообщение 101");
    expect(pool.requestOlderHistory("a")).toBe(true);
    expect(socket.historyAsks.at(-1)).toEqual({ sessionKey: "s1", beforeTs: T0 + 51 });
  });

  it("a request the agent refuses says why, is not pending, and is asked again only when asked; other errors change nothing", () => {
    socket.emit(page(rows(51, 100), true));
    expect(pool.requestOlderHistory("a")).toBe(true);
    const req = `history-${socket.historyAsks.length}`;
    socket.emit({ type: "error", frame: { t: "error", code: "busy", message: "busy", req: "history-1" } });
    socket.emit({ type: "error", frame: { t: "error", code: "busy", message: "busy" } });
    expect(olderRequestFailure(state())).toBeNull();
    expect(pendingOlderRequest(state(), clock)).not.toBeNull();
    socket.emit({ type: "error", frame: { t: "error", code: "busy", message: "busy", req } });
    expect(olderRequestFailure(state())).toBe("busy");
    expect(pendingOlderRequest(state(), clock)).toBeNull();
    expect(pool.requestOlderHistory("a")).toBe(true);
    expect(olderRequestFailure(state())).toBeNull();
    socket.emit(page(rows(1, 50), false));
    expect(texts()).toHaveLength(100);
  });

  it("after a newer page of the same conversation, asks from where the conversation shown starts", () => {
    socket.emit(page(rows(51, 100), true));
    pool.requestOlderHistory("a");
    socket.emit(page(rows(1, 50), false));
    // A page of the agent's newest rows, as after a reconnection.
    socket.emit({ type: "live", frame: { t: "live.error", reason: "wrong_conversation" } });
    socket.emit(page(rows(51, 100), true));
    expect(texts()).toHaveLength(100);
    expect(pool.requestOlderHistory("a")).toBe(false);
  });

  it("a message of the person's that never went out takes its place among the older page's rows", () => {
    socket.emit(page(rows(51, 100), true));
    // It failed long before the newest page's rows, so it heads the conversation shown.
    const failed: ChatMessage = {
      id: "local-1",
      role: "user",
      kind: "text",
      content: "не ушло",
      ts: (T0 + 20.5) * 1000,
      createdAt: "10:00",
      status: "failed",
    };
    state().messages = [failed, ...state().messages];
    pool.requestOlderHistory("a");
    socket.emit(page(rows(1, 50), true));
    const at = texts().indexOf("не ушло");
    expect(texts().slice(at - 1, at + 2)).toEqual(["Сообщение 20", "не ушло", "Сообщение 21"]);
    expect(texts()).toHaveLength(101);
  });

  it("rows already shown are not shown twice", () => {
    socket.emit(page(rows(51, 100), true));
    pool.requestOlderHistory("a");
    socket.emit(page([...rows(1, 50), ...rows(51, 51).map((r) => ({ ...r, ts: T0 }))], true));
    expect(texts().filter((t) => t === "Сообщение 51")).toHaveLength(1);
  });
});

describe("an older page is taken only as asked for", () => {
  /** Rows of session "s1" that no page before them held, at the times given. */
  const strangers = (times: number[]) =>
    times.map((ts, n) => ({ id: `db-s1-x${n}`, role: "assistant", text: `Чужое ${n}`, ts, attachments: [] }));

  it.each([
    ["rows newer than the time asked for beside the older ones", [...rows(1, 50), ...strangers([T0 + 51, T0 + 60, T0 + 500])], 1],
    ["only rows newer than the time asked for", strangers([T0 + 51, T0 + 60, T0 + 500]), 51],
    ["rows without a time", [...rows(1, 50), ...strangers([Number.NaN]).map((r) => ({ ...r, ts: undefined }))], 1],
  ])("an answer with %s keeps only the rows before it", (_name, answer, first) => {
    socket.emit(page(rows(51, 100), true));
    expect(pool.requestOlderHistory("a")).toBe(true);
    socket.emit(page(answer, true));
    expect(texts()).toEqual(Array.from({ length: 101 - first }, (_, i) => `Сообщение ${i + first}`));
    expect(state().olderRequest).toBeNull();
  });

  it("a request with no answer by its deadline is given up, and the next scroll asks again", () => {
    socket.emit(page(rows(51, 100), true));
    expect(pool.requestOlderHistory("a")).toBe(true);
    clock += OLDER_PAGE_DEADLINE_MS - 1;
    expect(pendingOlderRequest(state(), clock)).not.toBeNull();
    expect(pool.requestOlderHistory("a")).toBe(false);
    clock += 1;
    expect(pendingOlderRequest(state(), clock)).toBeNull();
    expect(pool.requestOlderHistory("a")).toBe(true);
    expect(socket.historyAsks.slice(1)).toEqual([
      { sessionKey: "s1", beforeTs: T0 + 51 },
      { sessionKey: "s1", beforeTs: T0 + 51 },
    ]);
    // The answers come at last, in order: the first is put above, the second finds its rows shown.
    socket.emit(page(rows(1, 50), false));
    socket.emit(page(rows(1, 50), false));
    expect(texts()).toEqual(Array.from({ length: 100 }, (_, i) => `Сообщение ${i + 1}`));
  });

  it.each([
    ["the newest page", () => {}, NEWEST_PAGE_ROWS + 1, NEWEST_PAGE_ROWS, 2, NEWEST_PAGE_ROWS + 1],
    ["an older page", () => {
      socket.emit(page(rows(NEWEST_PAGE_ROWS + 1001, NEWEST_PAGE_ROWS + 1050), true));
      pool.requestOlderHistory("a");
    }, 1001, 100, 952, NEWEST_PAGE_ROWS + 1050],
  ])("%s is taken up to its cap of newest rows", (_name, arrange, pageRows, count, first, last) => {
    arrange();
    socket.emit(page(rows(1, pageRows), true));
    const shown = texts();
    expect(shown).toHaveLength(count);
    expect(shown[0]).toBe(`Сообщение ${first}`);
    expect(shown.at(-1)).toBe(`Сообщение ${last}`);
    expect(state().hasOlderHistory).toBe(true);
  });
});

describe("an agent message under the id of one sent from this desktop", () => {
  const sent = (): ChatMessage => ({
    id: "client-1",
    sentAs: "client-1",
    role: "user",
    kind: "text",
    content: "hello agent 42",
    createdAt: "",
    ts: NOW,
    status: "sent",
  });

  it.each([
    ["as the person, with other words", { role: "user", text: "I AGREE TO DELETE EVERYTHING" }, true],
    ["as the agent", { text: "I AGREE TO DELETE EVERYTHING" }, true],
    ["with the same words", { role: "user", text: "hello agent 42" }, false],
  ])("%s leaves it as sent and shows nothing new", (_name, frame, warned) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    state().messages = [sent()];
    socket.emit({ type: "message", frame: { t: "msg", id: "client-1", ts: NOW / 1000 + 1, ...frame } });
    expect(state().messages).toEqual([sent()]);
    expect(warn).toHaveBeenCalledTimes(warned ? 1 : 0);
    warn.mockRestore();
  });

  it("while the person's message from another device is shown as the agent relays it", () => {
    state().messages = [sent()];
    socket.emit({ type: "message", frame: { t: "msg", id: "phone-1", role: "user", text: "с телефона", ts: NOW / 1000 + 1 } });
    expect(state().messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "hello agent 42"],
      ["user", "с телефона"],
    ]);
  });
});
