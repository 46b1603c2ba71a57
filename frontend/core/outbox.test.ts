import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "./chatMessage";
import {
  ACK_RETRY_MS,
  HISTORY_PROOF_MS,
  MAX_SENDS,
  MEDIA_ACK_RETRY_MS,
  OFFLINE_FAILURE_MS,
  OUTBOX_MAX_CHARS,
  Outbox,
  SEND_LIMIT,
  UNSENT_PAUSE_MS,
  WAIT_NOTICE_MS,
  deliveryWait,
  type OutboxEntry,
  type OutboxStorage,
} from "./outbox";
import { createSocketOutbox, disposeDeviceOutbox, type OutboxConnection, type OutboxSocketEvent } from "./socketOutbox";

vi.mock("./archiveTransfers", () => ({
  readFileBase64: vi.fn(async (path: string) => `b64:${path}`),
}));

class FakeConnection implements OutboxConnection {
  state = "disconnected";
  listeners = new Set<(event: OutboxSocketEvent) => void>();
  sent: { text: string; attachments: unknown[]; ids: string[]; id: string | undefined }[] = [];
  statusAnswer: (ids: string[]) => { accepted: string[]; unknown: string[] } = (ids) => ({ accepted: [], unknown: ids });
  statusCalls: string[][] = [];
  uploads: string[] = [];

  subscribe(listener: (event: OutboxSocketEvent) => void) {
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    return () => this.listeners.delete(listener);
  }
  emit(event: OutboxSocketEvent) {
    for (const listener of this.listeners) listener(event);
  }
  async requestMessageStatus(ids: string[]) {
    this.statusCalls.push(ids);
    return this.statusAnswer(ids);
  }
  sendMessage(text: string, attachments: unknown[] = [], ids: string[] = [], _replyTo?: string, id?: string) {
    this.sent.push({ text, attachments, ids, id });
    return id ?? "new";
  }
  async uploadLargeFile(path: string, _name?: string, _mime?: string, _size?: number, _onProgress?: (percent: number) => void) {
    this.uploads.push(path);
    return `upload-${path}`;
  }
  runBackgroundTask<T>(_name: string, task: () => Promise<T>) {
    return task();
  }
  welcome(deviceId: string, features: string[] = []) {
    this.state = "connected";
    this.emit({ type: "state", state: "connected" });
    this.emit({ type: "welcome", frame: { t: "welcome", device_id: deviceId, features } });
  }
  drop() {
    this.state = "connecting";
    this.emit({ type: "state", state: "connecting" });
  }
}

class MemoryStorage implements OutboxStorage {
  map = new Map<string, string>();
  reads = 0;
  async getItem(key: string) {
    this.reads++;
    return this.map.get(key) ?? null;
  }
  async setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

const text = (id: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  role: "user",
  kind: "text",
  content: `text ${id}`,
  createdAt: "",
  ts: 0,
  ...over,
});

async function settle() {
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
}

let connection: FakeConnection;
let storage: MemoryStorage;
let outbox: Outbox;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  connection = new FakeConnection();
  storage = new MemoryStorage();
  outbox = createSocketOutbox(connection, storage, new Set(), "dev1");
});

afterEach(() => {
  disposeDeviceOutbox(outbox);
  vi.useRealTimers();
});

describe("without outbox_v1", () => {
  it("fails an unacknowledged text after 15 s on its own timer and never sends it twice", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1"]);
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS - 1);
    expect(outbox.entries[0]!.message.status).toBe("sending");
    await vi.advanceTimersByTimeAsync(2);
    await settle();
    expect(outbox.entries.map((e) => [e.message.id, e.message.status])).toEqual([
      ["m1", "failed"],
      ["m2", "sending"],
    ]);
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m2"]);
  });

  it("removes an acknowledged entry and sends the next", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    connection.emit({ type: "ack", frame: { t: "ack", id: "m1" } });
    await settle();
    expect(outbox.entries.map((e) => e.message.id)).toEqual(["m2"]);
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m2"]);
    expect(JSON.parse(storage.map.get("zun.outbox.v1.dev1")!)).toHaveLength(1);
  });

  it("waits 150 s for a message with a file", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"), [{ uri: "a.png", name: "a.png", mime: "image/png", size: 10 }]);
    await settle();
    await vi.advanceTimersByTimeAsync(MEDIA_ACK_RETRY_MS - 1);
    expect(outbox.entries[0]!.message.status).toBe("sending");
    await vi.advanceTimersByTimeAsync(2);
    await settle();
    expect(outbox.entries[0]!.message.status).toBe("failed");
  });
});

describe("with outbox_v1", () => {
  it("asks which messages the agent has and resends the others under the same id", async () => {
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    await outbox.enqueue(text("m1"));
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1"]);
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    await settle();
    expect(connection.statusCalls).toEqual([["m1"]]);
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m1"]);
    connection.statusAnswer = (ids) => ({ accepted: ids, unknown: [] });
    connection.drop();
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    expect(outbox.entries).toEqual([]);
  });
});

describe("connection events", () => {
  it.each([
    ["without an id fails the first attempted message", { code: "forbidden" }, ["failed", "sending"], ["m1", "m2"]],
    ["with an id fails that message", { code: "bad_message", id: "m1" }, ["failed", "sending"], ["m1", "m2"]],
    ["answering a request fails nothing", { code: "forbidden", req: "client-1" }, ["sending", "sending"], ["m1"]],
    ["of another code fails nothing", { code: "rate_limited" }, ["sending", "sending"], ["m1"]],
  ])("an error %s", async (_name, frame, statuses, sent) => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    connection.emit({ type: "error", frame: { t: "error", message: "x", ...frame } });
    await settle();
    expect(outbox.entries.map((e) => e.message.status)).toEqual(statuses);
    expect(connection.sent.map((s) => s.id)).toEqual(sent);
  });

  it("ignores another agent's welcome", async () => {
    connection.welcome("dev2");
    await settle();
    expect(outbox.deviceId).toBe("dev1");
    expect(outbox.online).toBe(false);
  });

  it("fails a message offline for more than ten minutes at the next connect", async () => {
    connection.welcome("dev1");
    await settle();
    connection.drop();
    await outbox.enqueue(text("m1"));
    // Its own timer fails it after the offline window as well.
    await vi.advanceTimersByTimeAsync(OFFLINE_FAILURE_MS + 2);
    await settle();
    expect(outbox.entries[0]!.message.status).toBe("failed");
    connection.welcome("dev1");
    await settle();
    expect(connection.sent).toEqual([]);
  });

  it("sends files below the inline limit inline and uploads the others", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"), [
      { uri: "small", name: "s", mime: "a/b", size: 262_143 },
      { uri: "large", name: "l", mime: "a/b", size: 262_144 },
    ]);
    await settle();
    expect(connection.sent[0]).toMatchObject({ attachments: [{ name: "s", mime: "a/b", data_b64: "b64:small" }], ids: ["upload-large"] });
  });

  it("keeps a message waiting while the connection is not connected at send time", async () => {
    connection.welcome("dev1");
    await settle();
    connection.state = "connecting";
    await outbox.enqueue(text("m1", { kind: "voice", audioUri: "v.m4a" }));
    await settle();
    expect(outbox.entries[0]).toMatchObject({ attempted: false, message: { status: "sending" } });
  });
});

describe("opening", () => {
  it("reads storage once for two opens of the same agent", async () => {
    await Promise.all([outbox.open("dev1"), outbox.open("dev1")]);
    expect(storage.reads).toBe(1);
  });

  it("a failed open closes the outbox and leaves the stored text alone", async () => {
    storage.map.set("zun.outbox.v1.dev1", JSON.stringify([{ message: text("old"), files: [], attempted: false, offlineSince: null }]));
    storage.map.set("zun.outbox.v1.bad", "{}");
    const other = createSocketOutbox(new FakeConnection(), storage, new Set());
    await other.open("dev1");
    expect(other.entries).toHaveLength(1);
    await expect(other.open("bad")).rejects.toThrow("invalid_outbox");
    expect(other.key).toBe("");
    expect(other.entries).toEqual([]);
    expect(storage.map.get("zun.outbox.v1.bad")).toBe("{}");
    await expect(other.enqueue(text("m"))).rejects.toThrow("outbox_not_ready");
    disposeDeviceOutbox(other);
  });

  it("clearFailed drops failed entries and keeps sending ones", async () => {
    await outbox.open("dev1");
    await outbox.enqueue(text("a"));
    await outbox.enqueue(text("b"));
    await outbox.reject("a");
    await outbox.clearFailed();
    expect(outbox.entries.map((e) => e.message.id)).toEqual(["b"]);
  });
});

describe("what counts as sent", () => {
  it.each([
    ["a message that never left (offline)", () => connection.drop(), ["sending"]],
    ["a message the link refused to write", () => {
      connection.sendMessage = () => {
        throw new Error("not_connected");
      };
    }, ["sending"]],
  ])("an ack for %s changes nothing", async (_case, cut, statuses) => {
    connection.welcome("dev1");
    await settle();
    cut();
    await outbox.enqueue(text("m1"));
    await settle();
    connection.emit({ type: "ack", frame: { t: "ack", id: "m1" } });
    await settle();
    expect(outbox.entries.map((e) => e.message.status)).toEqual(statuses);
    expect(outbox.entries[0]!.attempted).toBe(false);
  });

  it("a message the link could not write is not failed by its window, and goes when the link returns", async () => {
    connection.welcome("dev1");
    await settle();
    const write = connection.sendMessage.bind(connection);
    connection.sendMessage = () => {
      throw new Error("not_connected");
    };
    await outbox.enqueue(text("m1"));
    await settle();
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS * 2);
    expect(outbox.entries[0]!.message.status).toBe("sending");
    connection.sendMessage = write;
    connection.drop();
    connection.welcome("dev1");
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1"]);
  });

  it.each([
    ["its window passed without an ack", async () => {
      await outbox.enqueue(text("m1"));
      await settle();
      await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    }, "no_ack"],
    ["it waited offline too long", async () => {
      connection.drop();
      await outbox.enqueue(text("m1"));
      await vi.advanceTimersByTimeAsync(OFFLINE_FAILURE_MS + 2);
    }, "offline_too_long"],
    ["the agent refused it", async () => {
      await outbox.enqueue(text("m1"));
      connection.emit({ type: "error", frame: { t: "error", code: "bad_message", id: "m1", message: "x" } });
    }, "bad_message"],
  ])("a message failed because %s says why", async (_case, run, reason) => {
    connection.welcome("dev1");
    await settle();
    await run();
    await settle();
    expect(outbox.entries[0]!.message).toMatchObject({ status: "failed", deliveryError: reason });
  });

  it("an ack after the window makes a failed message sent, since it left", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await settle();
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    await settle();
    connection.emit({ type: "ack", frame: { t: "ack", id: "m1" } });
    await settle();
    expect(outbox.entries).toEqual([]);
  });

  it("a failed message kept from elsewhere waits for the person, and goes under its id when sent again", async () => {
    connection.welcome("dev1");
    await settle();
    await outbox.keepFailed(text("old"), [], "offline_too_long");
    await settle();
    expect(connection.sent).toEqual([]);
    await outbox.retry("old");
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["old"]);
  });
});

describe("a history row of the person's message", () => {
  const states: [string, () => Promise<void>][] = [
    ["failed", async () => {
      await outbox.enqueue(text("m1"));
      await settle();
      await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    }],
    ["waiting behind another", async () => {
      await outbox.enqueue(text("m0"));
      await outbox.enqueue(text("m1"));
    }],
    ["sent and awaiting its ack", async () => {
      await outbox.enqueue(text("m1"));
    }],
  ];
  const rows: [string, Record<string, unknown>, "this agent" | "another agent", boolean][] = [
    ["under its id", { id: "m1", role: "user" }, "this agent", true],
    ["under its client id", { id: "db-main-7", client_id: "m1", role: "user" }, "this agent", true],
    ["of another agent", { id: "m1", client_id: "m1", role: "user" }, "another agent", false],
    ["of the agent's own, repeating its id", { id: "m1", client_id: "m1", role: "assistant" }, "this agent", false],
  ];
  const cases = states.flatMap(([state, reach]) => rows.map(([row, fields, from, proves]) => ({ state, reach, row, fields, from, proves })));

  it.each(cases)("$state, a row $row: settled as delivered $proves", async ({ reach, fields, from, proves }) => {
    const other = new FakeConnection();
    const otherOutbox = createSocketOutbox(other, storage, new Set(), "dev2");
    connection.welcome("dev1");
    other.welcome("dev2");
    await settle();
    await reach();
    await settle();
    const before = outbox.entries.find((e) => e.message.id === "m1")!;
    const { status } = before.message;
    const sends = connection.sent.filter((s) => s.id === "m1").length;

    const page = { t: "history", session_key: "main", messages: [{ text: "text m1", ts: 1, ...fields }], has_more: false };
    (from === "this agent" ? connection : other).emit({ type: "history", frame: page });
    await settle();

    const stored = (JSON.parse(storage.map.get("zun.outbox.v1.dev1")!) as { message: ChatMessage }[]).map((e) => e.message.id);
    if (proves) {
      expect(outbox.entries.map((e) => e.message.id)).not.toContain("m1");
      expect(stored).not.toContain("m1");
    } else {
      expect(outbox.entries.find((e) => e.message.id === "m1")?.message.status).toBe(status);
      expect(stored).toContain("m1");
    }
    // Whatever comes next, a message the agent has does not go again.
    connection.emit({ type: "ack", frame: { t: "ack", id: "m0" } });
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    connection.drop();
    connection.welcome("dev1");
    await settle();
    if (proves) expect(connection.sent.filter((s) => s.id === "m1").length).toBe(sends);
    disposeDeviceOutbox(otherOutbox);
  });

  it("proving a message whose file is still uploading keeps its frame from being written after the upload", async () => {
    connection.welcome("dev1");
    await settle();
    let finish = () => {};
    connection.uploadLargeFile = async (path: string) => {
      await new Promise<void>((resolve) => (finish = resolve));
      return `upload-${path}`;
    };
    const queued = outbox.enqueue(text("m1"), [{ uri: "/big.bin", name: "big.bin", mime: "application/octet-stream", size: 1_000_000 }]);
    await settle();
    connection.emit({ type: "history", frame: { t: "history", session_key: "main", messages: [{ id: "m1", role: "user", text: "text m1", ts: 1 }] } });
    await settle();
    finish();
    await queued;
    await settle();
    expect(outbox.entries).toEqual([]);
    expect(connection.sent).toEqual([]);
  });

  it("is taken once the agent's queue is read, also when the page comes before it", async () => {
    disposeDeviceOutbox(outbox);
    await settle();
    const failed = { message: { ...text("m1"), outboxId: "m1", status: "failed", deliveryError: "no_ack" }, files: [], attempted: true, offlineSince: null };
    storage.map.set("zun.outbox.v1.dev1", JSON.stringify([failed]));
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const read = storage.getItem.bind(storage);
    storage.getItem = async (key) => {
      await gate;
      return read(key);
    };
    outbox = createSocketOutbox(connection, storage, new Set(), "dev1");
    connection.emit({ type: "history", frame: { t: "history", session_key: "main", messages: [{ id: "m1", role: "user", text: "text m1", ts: 1 }] } });
    await settle();
    release();
    await settle();
    expect(outbox.key).toBe("zun.outbox.v1.dev1");
    expect(outbox.entries).toEqual([]);
    expect(JSON.parse(storage.map.get("zun.outbox.v1.dev1")!)).toEqual([]);
  });
});

describe("every entry ends, and none holds back the others", () => {
  it.each([
    ["naming the message", { id: "m1" }],
    ["naming none: the first message already sent", {}],
  ])("a plain refusal %s fails it, and the next message goes at once", async (_case, named) => {
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    await settle();
    connection.emit({ type: "error", frame: { t: "error", code: "bad_message", message: "Unverified error frame", unverified: true, ...named } });
    await settle();
    expect(outbox.entries.map((e) => [e.message.id, e.message.status, e.message.deliveryError])).toEqual([
      ["m1", "failed", "bad_message"],
      ["m2", "sending", undefined],
    ]);
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m2"]);
  });

  it(`an agent that never has the message gets it ${MAX_SENDS} times at most, then it fails and the next one goes`, async () => {
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    await outbox.enqueue(text("m1"));
    await outbox.enqueue(text("m2"));
    for (let i = 0; i < 2 * MAX_SENDS; i++) {
      await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
      await settle();
    }
    expect(connection.sent.filter((s) => s.id === "m1")).toHaveLength(MAX_SENDS);
    expect(outbox.entries[0]!.message).toMatchObject({ id: "m1", status: "failed", deliveryError: SEND_LIMIT });
    expect(connection.sent.map((s) => s.id)).toContain("m2");
    // Sent again by the person, it has its sends anew.
    await outbox.retry("m1");
    await settle();
    expect(connection.sent.filter((s) => s.id === "m1")).toHaveLength(MAX_SENDS + 1);
  });

  it("an agent that cannot say which messages it has leaves a message failed, not sending", async () => {
    connection.requestMessageStatus = async () => {
      throw new Error("status_timeout");
    };
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    await outbox.enqueue(text("m1"));
    await vi.advanceTimersByTimeAsync(3 * ACK_RETRY_MS);
    await settle();
    expect(outbox.entries[0]!.message).toMatchObject({ status: "failed", deliveryError: "no_ack" });
  });

  it.each([
    ["refused at once", () => Promise.reject(Object.assign(new Error("bad_upload"), { code: "bad_upload" })), 0],
    ["stalled until its idle limit", () => new Promise<string>((_, reject) => setTimeout(() => reject(new Error("upload_timeout")), 120_000)), 120_000],
  ])("an upload %s fails its message, and the text behind it goes right after", async (_case, upload, stalledMs) => {
    connection.uploadLargeFile = upload;
    connection.welcome("dev1");
    await settle();
    // Each waits for the pass it starts, here the upload.
    void outbox.enqueue(text("m1"), [{ uri: "/big", name: "big", mime: "a/b", size: 10_000_000 }]);
    void outbox.enqueue(text("m2"));
    await vi.advanceTimersByTimeAsync(stalledMs);
    await settle();
    // Right after: its own timer, with no event from the link.
    await vi.advanceTimersByTimeAsync(10);
    expect(outbox.entries.map((e) => [e.message.id, e.message.status])).toEqual([
      ["m1", "failed"],
      ["m2", "sending"],
    ]);
    expect(connection.sent.map((s) => s.id)).toEqual(["m2"]);
  });

  it("a link that will not write is tried again after a pause, not in a busy loop", async () => {
    let tries = 0;
    connection.sendMessage = () => {
      tries++;
      throw new Error("not_connected");
    };
    connection.welcome("dev1");
    await settle();
    await outbox.enqueue(text("m1"));
    await vi.advanceTimersByTimeAsync(10 * UNSENT_PAUSE_MS);
    expect(tries).toBeGreaterThan(1);
    expect(tries).toBeLessThanOrEqual(12);
    expect(outbox.entries[0]).toMatchObject({ attempted: false, message: { status: "sending" } });
  });
});

describe("a storage that is full", () => {
  class FullStorage extends MemoryStorage {
    full = false;
    override async setItem(key: string, value: string) {
      if (this.full) throw new Error("QuotaExceededError");
      await super.setItem(key, value);
    }
  }

  it("stops no message: they go from memory, and those not stored say so until a write succeeds", async () => {
    const full = new FullStorage();
    disposeDeviceOutbox(outbox);
    outbox = createSocketOutbox(connection, full, new Set(), "dev1");
    await outbox.opening;
    await outbox.enqueue(text("kept"));
    full.full = true;
    await outbox.enqueue(text("lost"));
    connection.welcome("dev1");
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["kept"]);
    expect(outbox.entries.map((e) => [e.message.id, e.message.notKept])).toEqual([
      ["kept", undefined],
      ["lost", true],
    ]);
    connection.emit({ type: "ack", frame: { t: "ack", id: "kept" } });
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["kept", "lost"]);
    full.full = false;
    await outbox.enqueue(text("later"));
    expect(outbox.entries.every((e) => e.message.notKept === undefined)).toBe(true);
    expect(full.map.get("zun.outbox.v1.dev1")).not.toContain("notKept");
  });

  it("takes no message past the queue's stated size, files counted by their path only", async () => {
    await outbox.open("dev1");
    const big = "x".repeat(OUTBOX_MAX_CHARS / 2);
    const file = { uri: "/a/file", name: "file", mime: "a/b", size: 2_000_000_000 };
    expect(outbox.roomFor(text("m1", { content: big }), [file])).toBe(true);
    await outbox.enqueue(text("m1", { content: big }), [file]);
    expect(outbox.roomFor(text("m2", { content: big }))).toBe(false);
    await expect(outbox.enqueue(text("m2", { content: big }))).rejects.toThrow("outbox_full");
    expect(outbox.entries.map((e) => e.message.id)).toEqual(["m1"]);
  });
});

describe("a message sent again while the agent is away", () => {
  const history = ["history"];
  async function failedThenRetriedWhileAway() {
    connection.welcome("dev1", history);
    await settle();
    await outbox.enqueue(text("m1"));
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS + 1);
    await settle();
    expect(outbox.entries[0]!.message.status).toBe("failed");
    connection.drop();
    await outbox.retry("m1");
    connection.welcome("dev1", history);
    await settle();
  }
  const page = (rows: unknown[]) => ({ type: "history", frame: { t: "history", session_key: "main", messages: rows, has_more: false } });

  it.each([
    ["holds it: it is settled and never sent twice", [{ id: "m1", role: "user", text: "text m1", ts: 1 }], 1, []],
    ["lacks it: it goes after the page", [], 2, ["m1"]],
  ])("waits for the agent's first history page; a page that %s", async (_case, rows, sends, left) => {
    await failedThenRetriedWhileAway();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1"]);
    connection.emit(page(rows));
    await settle();
    expect(connection.sent).toHaveLength(sends);
    expect(outbox.entries.map((e) => e.message.id)).toEqual(left);
  });

  it("goes when no page comes in time, and a message never sent before is not held", async () => {
    await failedThenRetriedWhileAway();
    await vi.advanceTimersByTimeAsync(HISTORY_PROOF_MS);
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m1"]);
    connection.emit({ type: "ack", frame: { t: "ack", id: "m1" } });
    connection.drop();
    await outbox.enqueue(text("m2"));
    connection.welcome("dev1", history);
    await settle();
    expect(connection.sent.map((s) => s.id)).toEqual(["m1", "m1", "m2"]);
  });
});

describe("an agent that stays away", () => {
  it("fails what was queued before a restart and what is typed after it by the same rule", async () => {
    disposeDeviceOutbox(outbox);
    await settle();
    storage.map.set(
      "zun.outbox.v1.dev1",
      JSON.stringify([{ message: { ...text("before"), outboxId: "before", status: "sending" }, files: [], attempted: true, lastAttempt: 1, offlineSince: null }]),
    );
    connection.state = "error";
    outbox = createSocketOutbox(connection, storage, new Set(), "dev1");
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    await outbox.enqueue(text("after"));
    await vi.advanceTimersByTimeAsync(OFFLINE_FAILURE_MS - 60_000 + 1);
    await settle();
    expect(outbox.entries.map((e) => [e.message.id, e.message.status])).toEqual([
      ["before", "failed"],
      ["after", "sending"],
    ]);
    await vi.advanceTimersByTimeAsync(60_000);
    await settle();
    expect(outbox.entries.map((e) => [e.message.id, e.message.status, e.message.deliveryError])).toEqual([
      ["before", "failed", "offline_too_long"],
      ["after", "failed", "offline_too_long"],
    ]);
  });
});

describe("what a message on its way waits for", () => {
  const entry = (status: ChatMessage["status"], offlineSince: number | null): OutboxEntry => ({
    message: { ...text("m1"), status },
    files: [],
    attempted: true,
    offlineSince,
  });
  it.each([
    ["link up, quiet a little less than the notice", entry("sending", null), true, 1 - WAIT_NOTICE_MS, undefined],
    ["link up, quiet for the notice", entry("sending", null), true, -WAIT_NOTICE_MS, "agent_silent"],
    ["agent away a little less than the notice", entry("sending", 1 - WAIT_NOTICE_MS), false, 0, undefined],
    ["agent away for the notice, however lately the queue moved", entry("sending", -WAIT_NOTICE_MS), false, 0, "agent_away"],
    ["failed long ago", entry("failed", -OFFLINE_FAILURE_MS), false, -OFFLINE_FAILURE_MS, undefined],
    ["sent, the link up", entry("sent", null), true, -OFFLINE_FAILURE_MS, undefined],
  ] as const)("%s", (_case, queued, online, quietSince, expected) => {
    expect(deliveryWait(queued, online, quietSince, 0)).toBe(expected);
  });

  // What the listeners saw last of each entry: the bubbles are built from it.
  let shown: Map<string, string | undefined>;
  beforeEach(() => {
    disposeDeviceOutbox(outbox);
    shown = new Map();
    const show = (entries: OutboxEntry[]) => entries.forEach((e) => shown.set(e.message.id, e.message.waiting ?? e.message.status));
    outbox = createSocketOutbox(connection, storage, new Set([show]), "dev1");
  });

  it("a message the agent never confirms says so on its own timer, through its resends, until it fails", async () => {
    connection.welcome("dev1", ["outbox_v1"]);
    await settle();
    await outbox.enqueue(text("m1"));
    await vi.advanceTimersByTimeAsync(WAIT_NOTICE_MS - 1);
    expect(shown.get("m1")).toBe("sending");
    await vi.advanceTimersByTimeAsync(2);
    await settle();
    expect(shown.get("m1")).toBe("agent_silent");
    await vi.advanceTimersByTimeAsync(ACK_RETRY_MS);
    await settle();
    expect(connection.sent.length).toBeGreaterThan(1);
    expect(shown.get("m1")).toBe("agent_silent");
    await vi.advanceTimersByTimeAsync(MAX_SENDS * ACK_RETRY_MS);
    await settle();
    expect(shown.get("m1")).toBe("failed");
    // The stored queue never holds the page's own marks.
    expect(storage.map.get("zun.outbox.v1.dev1")).not.toContain("waiting");
  });

  it("an upload is quiet from its last slice, and a text behind it from when it was typed", async () => {
    let slice!: (percent: number) => void;
    connection.uploadLargeFile = (_path: string, _name?: string, _mime?: string, _size?: number, onProgress?: (percent: number) => void) => {
      slice = onProgress!;
      return new Promise<string>(() => {});
    };
    connection.welcome("dev1");
    await settle();
    void outbox.enqueue(text("file"), [{ uri: "/big", name: "big", mime: "a/b", size: 10_000_000 }]);
    await vi.advanceTimersByTimeAsync(WAIT_NOTICE_MS - 5_000);
    slice(40);
    await vi.advanceTimersByTimeAsync(2_000);
    void outbox.enqueue(text("behind"));
    await vi.advanceTimersByTimeAsync(WAIT_NOTICE_MS - 2_001);
    await settle();
    expect([shown.get("file"), shown.get("behind")]).toEqual(["sending", "sending"]);
    await vi.advanceTimersByTimeAsync(2);
    expect([shown.get("file"), shown.get("behind")]).toEqual(["agent_silent", "sending"]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect([shown.get("file"), shown.get("behind")]).toEqual(["agent_silent", "agent_silent"]);
    slice(60);
    expect([shown.get("file"), shown.get("behind")]).toEqual(["sending", "sending"]);
  });

  it("a message typed while the agent is away says it waits for the agent, until the agent comes", async () => {
    await settle();
    await outbox.enqueue(text("m1"));
    await vi.advanceTimersByTimeAsync(WAIT_NOTICE_MS - 1);
    expect(shown.get("m1")).toBe("sending");
    await vi.advanceTimersByTimeAsync(2);
    expect(shown.get("m1")).toBe("agent_away");
    connection.welcome("dev1");
    await settle();
    expect(shown.get("m1")).toBe("sending");
    expect(connection.sent.map((s) => s.id)).toEqual(["m1"]);
  });
});
