import { beforeEach, describe, expect, it, vi } from "vitest";
import { AgentStore, createMemoryPlatformPorts, parseDesktopPairingInput, type PlatformPorts } from "../core/index";
import { FakeSocket, TEST_DEVICE_KEY } from "../core/testing/fakePoolSocket";
import { releasePageFile } from "../core/pageFiles";
import { createObjectUrl } from "./attachmentSources";
import { transportOf } from "./controllerViews";
import { DesktopController } from "./desktopController";
import type { Attachment } from "./outgoing";
import { storagePageSession } from "./pageSession";
import { base64ToBytes } from "../core/base64";

const NOW = 1_700_000_000_000;
let ports: PlatformPorts;
let controller: DesktopController;
let sockets: Map<string, FakeSocket>;

/** A program with agents `ids`, or a program started again over the ports of an earlier one. */
async function bootWith(ids: string[], over?: PlatformPorts) {
  ports = over ?? createMemoryPlatformPorts();
  const seed = new AgentStore({ metaStorage: ports.kv, secretStorage: { ...ports.secureStore, removeItem: ports.secureStore.deleteItem } });
  for (const id of over ? [] : ids) {
    await seed.upsertPairedAgent({ deviceId: id, deviceKey: TEST_DEVICE_KEY, server: `wss://relay.example/ws?room=dev-${id}`, e2e: true }, false);
  }
  sockets = new Map();
  controller = new DesktopController({
    ports,
    now: () => NOW,
    createSocket: (store) => {
      const socket = new FakeSocket(store);
      void store.load().then((record) => record && sockets.set(record.deviceId, socket));
      return socket;
    },
  });
  await controller.boot();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

const attachment = (over: Partial<Attachment>): Attachment => ({ id: "att-1", kind: "file", name: "a.txt", mime: "text/plain", sizeBytes: 3, ...over });
const send = (text: string, attachments: Attachment[] = []) =>
  controller.sendMessage({ agentId: "a", sessionId: "", text, attachments, replyTo: null });

beforeEach(async () => {
  await bootWith(["a", "b"]);
  sockets.get("a")!.greet("a", []);
});

// The outbox sends on its own time: a few turns of the page's loop.
async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
const lastShown = () => controller.getSnapshot().messagesByAgent.a!.at(-1)!;
const lastId = () => controller.pool.getSlot("a")!.state.messages.at(-1)!.id;

describe("sending", () => {
  it("sends the trimmed text under the bubble's id, shows it as typed and sending, and sent on the agent's ack", async () => {
    await send("  hi  ");
    await settle();
    const socket = sockets.get("a")!;
    expect(socket.sent).toEqual([{ text: "hi", attachments: [], ids: [] }]);
    expect(socket.sentIds).toEqual([lastId()]);
    expect(controller.pool.getSlot("a")!.state.messages.at(-1)).toMatchObject({ content: "  hi  ", role: "user", status: "sending", createdAt: new Date(NOW).toISOString() });
    expect(lastShown()).toMatchObject({ text: "  hi  ", sending: true });
    socket.emit({ type: "ack", frame: { t: "ack", id: lastId() } });
    await settle();
    expect(lastShown().sending).toBeUndefined();
    expect(controller.pool.getSlot("a")!.state.messages.at(-1)!.status).toBe("sent");
    expect(controller.pool.getSlotOutbox("a")!.entries).toEqual([]);
  });

  it("keeps the sent files on the person's message for the bubble, without the files themselves", async () => {
    const picture = attachment({ id: "p", kind: "image", name: "кот.png", mime: "image/png", sizeBytes: 4, previewUrl: "data:image/png;base64,AAAA" });
    const report = attachment({ id: "r", kind: "pdf", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 2, file: new File(["%P"], "отчёт.pdf") });
    await send("смотри", [picture, report]);
    await settle();
    sockets.get("a")!.emit({ type: "ack", frame: { t: "ack", id: lastId() } });
    await settle();
    const view = lastShown();
    expect(view).toMatchObject({ role: "user", text: "смотри" });
    expect(view.attachments).toEqual([
      { id: "p", kind: "image", name: "кот.png", mime: "image/png", sizeBytes: 4, previewUrl: "data:image/png;base64,AAAA" },
      { id: "r", kind: "pdf", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 2 },
    ]);
    expect((await ports.kv.getItem("zun.outbox.v1.a")) ?? "").not.toContain("JVA");
    await send("без файлов");
    await settle();
    expect(lastShown().attachments).toBeUndefined();
  });

  it("queues a message for an agent that is not connected and sends it once when the agent is back", async () => {
    const socket = sockets.get("a")!;
    socket.setState("connecting");
    await send("x");
    await settle();
    expect(socket.sent).toEqual([]);
    expect(lastShown()).toMatchObject({ text: "x", sending: true });
    expect(lastShown().unsent).toBeUndefined();
    socket.greet("a", []);
    socket.greet("a", []);
    await settle();
    expect(socket.sent).toEqual([{ text: "x", attachments: [], ids: [] }]);
    expect(() => controller.refreshTasks("b")).toThrow("Агент не подключён");
    expect(() => controller.revokeDevice("b", "d")).toThrow("Агент не подключён");
  });

  it("inlines a picked file up to exactly 16 MiB and refuses one byte more before sending", async () => {
    // Only the declared size decides; the content stays small so the test is cheap.
    const sized = (size: number) => {
      const file = new File(["abc"], "f");
      Object.defineProperty(file, "size", { value: size });
      return file;
    };
    const limit = 16 * 1024 * 1024;
    await expect(send("", [attachment({ file: sized(limit + 1) })])).rejects.toThrow(
      "Вложение больше 16 МиБ: используйте нативный выбор файла",
    );
    await settle();
    expect(sockets.get("a")!.sent).toEqual([]);
    await send("", [attachment({ file: sized(limit) })]);
    await settle();
    expect(sockets.get("a")!.sent[0]!.attachments).toEqual([{ name: "a.txt", mime: "text/plain", data_b64: "YWJj" }]);
  });

  it("uploads a large file on disk by its size there, and refuses a path the core did not hand out before anything goes out", async () => {
    const files = ports.files;
    const relative = ["webview/localstorage/zun-app_app_0.localstorage", "zun-agents/a/photo.png"];
    for (const path of ["/tmp/.tmpabc.png", ...relative]) await files.writeChunk(path, 0, base64ToBytes("YWJjZA=="), true);
    // The memory ports read any absolute path they hold; the core refuses
    // those it did not hand out, as it does "/etc/passwd" here.
    const readChunk = files.readChunk;
    files.readChunk = async (path, offset, length) => {
      if (path === "/etc/passwd") throw new Error("absolute path was not handed out by this program");
      const read = await readChunk(path, offset, length);
      return path === "/tmp/.tmpabc.png" ? { ...read, totalSize: 300_000 } : read;
    };
    for (const refused of [...relative, "/etc/passwd"]) {
      const attachments = [attachment({ localPath: "/tmp/.tmpabc.png" }), attachment({ id: "att-2", localPath: refused })];
      await expect(send("x", attachments), refused).rejects.toThrow("Файл недоступен");
    }
    // A file it handed out that is gone by now is named, with the attachment to mark.
    const gone = attachment({ id: "gone", name: "отчёт.pdf", localPath: "/tmp/.tmpgone.pdf" });
    await expect(send("x", [gone])).rejects.toMatchObject({ message: "Файл «отчёт.pdf» больше недоступен", attachmentId: "gone" });
    await settle();
    expect(sockets.get("a")!.uploads).toEqual([]);
    expect(sockets.get("a")!.sent).toEqual([]);

    await send("", [attachment({ localPath: "/tmp/.tmpabc.png", sizeBytes: 3 })]);
    await settle();
    expect(sockets.get("a")!.uploads).toEqual([{ path: "/tmp/.tmpabc.png", size: 300_000 }]);
    expect(sockets.get("a")!.sent[0]).toMatchObject({ ids: ["upload-/tmp/.tmpabc.png"] });
  });

  it("refuses a file on disk over the upload limit before anything goes out", async () => {
    const readChunk = ports.files.readChunk;
    ports.files.readChunk = async () => ({ dataBase64: "", bytesRead: 0, eof: false, totalSize: 2_147_483_649 });
    try {
      await expect(send("", [attachment({ localPath: "/home/u/disk.img", sizeBytes: 1 })])).rejects.toThrow(
        "Файл больше 2 ГиБ: такой файл отправить нельзя",
      );
    } finally {
      ports.files.readChunk = readChunk;
    }
    await settle();
    expect(sockets.get("a")!.uploads).toEqual([]);
  });

  it.each([
    ["a base64 data address is inlined", { previewUrl: "data:image/png;base64,iVBO" }, { attachments: [{ name: "a.txt", mime: "text/plain", data_b64: "iVBO" }] }],
    ["a text data address is encoded", { previewUrl: "data:text/plain,hi%21" }, { attachments: [{ name: "a.txt", mime: "text/plain", data_b64: "aGkh" }] }],
  ])("%s", async (_name, source, expected) => {
    await send("", [attachment(source)]);
    await settle();
    expect(sockets.get("a")!.sent[0]).toMatchObject(expected);
  });

  it("reads a blob: preview from its Blob and refuses a web address", async () => {
    const url = createObjectUrl(new Blob(["abc"]));
    await send("", [attachment({ previewUrl: url })]);
    await settle();
    expect(sockets.get("a")!.sent[0]!.attachments).toEqual([{ name: "a.txt", mime: "text/plain", data_b64: "YWJj" }]);
    await expect(send("x", [attachment({ previewUrl: "https://e.org/a.png" })])).rejects.toThrow("Файл недоступен");
  });
});

describe("rows of a conversation", () => {
  it("never share an id: the agent's rows that repeat the person's message id or each other's get their own", async () => {
    await send("привет");
    await settle();
    const id = lastId();
    const socket = sockets.get("a")!;
    socket.greet("a");
    const row = (over: object) => ({ role: "assistant", text: "эхо", ts: NOW / 1000 + 1, ...over });
    socket.emit({ type: "history", frame: { t: "history", session_key: "main", messages: [row({ id }), row({ id: "db-1" }), row({ id: "db-1", text: "ещё" })], has_more: false } });
    await settle();
    const views = controller.getSnapshot().messagesByAgent.a!;
    expect(new Set(views.map((v) => v.id)).size).toBe(views.length);
    expect(views.find((v) => v.role === "user")).toMatchObject({ id, text: "привет" });
  });
});

describe("a file sent from disk", () => {
  const path = "/tmp/.tmpbig.bin";
  const big = () => attachment({ id: "big", name: "big.bin", localPath: path, sizeBytes: 4 });

  beforeEach(async () => {
    await ports.files.writeChunk(path, 0, base64ToBytes("YWJjZA=="), true);
    // Large enough to be uploaded rather than carried inside the message.
    const readChunk = ports.files.readChunk;
    ports.files.readChunk = async (at, offset, length) => ({ ...(await readChunk(at, offset, length)), totalSize: 300_000 });
  });

  it("shows the bubble at once and follows the upload's progress until the message goes out", async () => {
    let progress!: (percent: number) => void;
    let finish!: () => void;
    sockets.get("a")!.uploadRun = (_path, onProgress) =>
      new Promise((resolve) => {
        progress = onProgress!;
        finish = () => resolve("upload-1");
      });
    await send("отчёт", [big()]);
    await vi.waitFor(() => expect(progress).toBeDefined());
    expect(lastShown()).toMatchObject({ role: "user", text: "отчёт", sending: true, attachments: [{ name: "big.bin", progress: 0 }] });
    progress(40);
    expect(lastShown().attachments![0]!.progress).toBe(40);
    finish();
    await settle();
    expect(lastShown().attachments![0]!.progress).toBeUndefined();
    expect(lastShown().unsent).toBeUndefined();
    expect(sockets.get("a")!.sent).toEqual([{ text: "отчёт", attachments: [], ids: ["upload-1"] }]);
  });

  it.each([
    // The file is deleted under the upload: the read fails and so does a new look at it.
    ["the file went away", new Error("cannot read: No such file or directory"), true, "Файл «big.bin» больше недоступен"],
    ["the file shrank", Object.assign(new Error("short_read"), { code: "short_read" }), false, "Файл «big.bin» больше недоступен"],
    ["the agent refused it", Object.assign(new Error("upload refused by the agent"), { code: "bad_upload" }), false, "Файл «big.bin» не отправлен: агент не принял его"],
    ["the agent did not answer", Object.assign(new Error("upload_timeout"), { code: "upload_timeout" }), false, "Файл «big.bin» не отправлен: агент не ответил вовремя"],
  ])("says in the bubble that %s, sends nothing, and the next message goes out", async (_case, failure, gone, text) => {
    const socket = sockets.get("a")!;
    const readChunk = ports.files.readChunk;
    socket.uploadRun = async () => {
      if (gone) ports.files.readChunk = async () => Promise.reject(new Error("No such file or directory"));
      throw failure;
    };
    try {
      await send("отчёт", [big()]);
      await settle();
    } finally {
      ports.files.readChunk = readChunk;
    }
    expect(lastShown()).toMatchObject({ text: "отчёт", unsent: text, attachments: [{ name: "big.bin", failure: "не отправлен" }] });
    expect(socket.sent).toEqual([]);
    await send("дальше");
    await settle();
    expect(socket.sent).toEqual([{ text: "дальше", attachments: [], ids: [] }]);
    expect(lastShown().unsent).toBeUndefined();
  });

  it("starts an upload the link cut again when the link returns, and the message goes once", async () => {
    const socket = sockets.get("a")!;
    socket.uploadRun = async () => {
      socket.setState("connecting");
      throw Object.assign(new Error("upload_disconnected"), { code: "upload_disconnected" });
    };
    await send("отчёт", [big()]);
    await settle();
    expect(lastShown()).toMatchObject({ text: "отчёт", sending: true });
    expect(lastShown().unsent).toBeUndefined();
    socket.uploadRun = async () => "upload-2";
    socket.greet("a", []);
    await settle();
    expect(socket.uploads).toHaveLength(2);
    expect(socket.sent).toEqual([{ text: "отчёт", attachments: [], ids: ["upload-2"] }]);
  });
});

describe("a message that did not go out", () => {
  const path = "/tmp/.tmpunsent.bin";
  const onDisk = () => attachment({ id: "big", name: "big.bin", localPath: path, sizeBytes: 4 });
  const inMemory = () => attachment({ id: "mem", name: "mem.txt", file: new File(["abc"], "mem.txt") });
  const refused = Object.assign(new Error("upload refused by the agent"), { code: "bad_upload" });
  const REFUSED = "Файл «big.bin» не отправлен: агент не принял его";
  const shown = () => controller.getSnapshot().messagesByAgent.a!.map((m) => [m.text, m.unsent ?? null]);

  async function failOnce(): Promise<string> {
    sockets.get("a")!.uploadRun = async () => {
      throw refused;
    };
    await send("отчёт", [onDisk(), inMemory()]);
    await settle();
    expect(lastShown().unsent).toBe(REFUSED);
    return lastId();
  }

  beforeEach(async () => {
    await ports.files.writeChunk(path, 0, base64ToBytes("YWJjZA=="), true);
    const readChunk = ports.files.readChunk;
    ports.files.readChunk = async (at, offset, length) => ({ ...(await readChunk(at, offset, length)), totalSize: 300_000 });
  });

  it("is sent again under its own id, in its own bubble", async () => {
    const id = await failOnce();
    const socket = sockets.get("a")!;
    socket.uploadRun = async () => "upload-2";
    await controller.resendUnsent("a", id);
    await settle();
    expect(socket.sent).toEqual([{ text: "отчёт", attachments: [{ name: "mem.txt", mime: "text/plain", data_b64: "YWJj" }], ids: ["upload-2"] }]);
    expect(socket.sentIds).toEqual([id]);
    expect(shown()).toEqual([["отчёт", null]]);
    expect(lastShown()).toMatchObject({ id, sending: true, attachments: [{ name: "big.bin" }, { name: "mem.txt" }] });
    expect(lastShown().attachments!.some((a) => a.failure !== undefined)).toBe(false);
  });

  it("keeps its mark and both buttons when an ack names it, since it never left", async () => {
    const id = await failOnce();
    sockets.get("a")!.emit({ type: "ack", frame: { t: "ack", id } });
    await settle();
    expect(shown()).toEqual([["отчёт", REFUSED]]);
    expect(controller.pool.getSlotOutbox("a")!.entries.map((e) => e.message.status)).toEqual(["failed"]);
  });

  it("is taken back whole for the composer, and its bubble goes", async () => {
    const id = await failOnce();
    const message = controller.takeBackUnsent("a", id)!;
    expect(message.text).toBe("отчёт");
    expect(message.attachments.map((a) => a.name)).toEqual(["big.bin", "mem.txt"]);
    expect(message.attachments[1]!.file).toBeInstanceOf(File);
    await settle();
    expect(shown()).toEqual([]);
    expect(controller.takeBackUnsent("a", id)).toBeNull();
  });

  it("comes back after a restart with its text, why, and its files on disk by their path", async () => {
    const id = await failOnce();
    // A new program over the same storage, and the agent's history without
    // the message. The files the old page held went with it.
    const stored: { files: { uri: string }[] }[] = JSON.parse((await ports.kv.getItem("zun.outbox.v1.a"))!);
    for (const file of stored.flatMap((entry) => entry.files)) releasePageFile(file.uri);
    await bootWith(["a", "b"], ports);
    const socket = sockets.get("a")!;
    socket.greet("a");
    socket.emit({ type: "history", frame: { t: "history", session_key: "main", messages: [], has_more: false } });
    await settle();
    expect(shown()).toEqual([["отчёт", REFUSED]]);
    const message = controller.takeBackUnsent("a", id)!;
    expect(message).toMatchObject({ agentId: "a", text: "отчёт", attachments: [{ name: "big.bin", localPath: path, sizeBytes: 300_000 }] });
    // The page's own file did not outlive the page.
    expect(message.attachments).toHaveLength(1);
  });

  it("kept by an earlier page apart from the outbox is moved into it once", async () => {
    const stored = new Map<string, string>();
    const session = storagePageSession({
      getItem: (key) => stored.get(key) ?? null,
      setItem: (key, value) => void stored.set(key, value),
      removeItem: (key) => void stored.delete(key),
    });
    const record = { id: "old-1", agentId: "a", text: "старое", error: "Сообщение не отправлено: агент не подключён", ts: NOW, files: [{ id: "f", kind: "file" as const, name: "big.bin", mime: "application/octet-stream", sizeBytes: 4, localPath: path }] };
    session.saveUnsent([record, { id: "junk" } as never]);
    controller.keepUnsentIn(session);
    await settle();
    expect(shown()).toEqual([["старое", "Сообщение не отправлено: агент не подключён"]]);
    expect(session.unsent()).toEqual([]);
    controller.keepUnsentIn(session);
    await settle();
    expect(controller.pool.getSlotOutbox("a")!.entries).toHaveLength(1);
    sockets.get("a")!.uploadRun = async () => "upload-3";
    await controller.resendUnsent("a", "old-1");
    await settle();
    expect(sockets.get("a")!.sentIds).toEqual(["old-1"]);
  });

  it("in a live call is marked not sent, to send again", async () => {
    const socket = sockets.get("a")!;
    const sendMessage = socket.sendMessage.bind(socket);
    socket.sendMessage = () => {
      throw new Error("LIVE_BULK_PAUSED");
    };
    await send("отчёт");
    await settle();
    expect(shown()).toEqual([["отчёт", "Сообщение не отправлено: идёт живой разговор"]]);
    socket.sendMessage = sendMessage;
    await controller.resendUnsent("a", lastId());
    await settle();
    expect(socket.sent).toEqual([{ text: "отчёт", attachments: [], ids: [] }]);
  });

  it("is forgotten with its agent", async () => {
    await failOnce();
    await controller.removeAgent("a");
    expect(JSON.parse((await ports.kv.getItem("zun.outbox.v1.a")) ?? "[]")).toEqual([]);
  });
});

describe("a link to an agent paired already", () => {
  const KEY = "A".repeat(43);
  const link = parseDesktopPairingInput(`zun://pair?ticket=ABCD2345&server=wss://relay.example/ws&room=pair-ABCD2345&spk=${KEY}`);

  it("is recognised by the key kept from its pairing, unless that agent lost its pairing", () => {
    expect(controller.knownAgentFor(link)).toBeNull();
    controller.pool.getSlot("b")!.profile.agentKey = KEY;
    expect(controller.knownAgentFor(link)).toEqual({ id: "b", name: "Hermes" });
    sockets.get("b")!.setState("pairing");
    expect(controller.knownAgentFor(link)).toBeNull();
  });

  it("is connected again and shown when chosen", () => {
    const socket = sockets.get("b")!;
    const before = socket.connects;
    socket.setState("disconnected");
    controller.reconnectAgent("b");
    expect(socket.connects).toBe(before + 1);
    expect(controller.pool.activeDeviceId).toBe("b");
    // One already on its way is left to it.
    socket.setState("connecting");
    controller.reconnectAgent("b");
    expect(socket.connects).toBe(before + 1);
  });
});

describe("snapshot", () => {
  it.each([
    [false, "wss://relay-se.example/ws", "offline"],
    [true, "wss://RELAY.example/eu-SE/ws?room=dev-x", "relay-se"],
    [true, "wss://relay.example/ws?room=dev-case", "relay-ru"],
    [true, "ws://127.0.0.1:8790", "lan"],
    [true, "wss://se.example/relay", "relay-ru"],
  ])("transport(%s, %s) is %s", (online, address, transport) => {
    expect(transportOf(online, address)).toBe(transport);
  });

  it("describes agents, message views and approvals", () => {
    const socket = sockets.get("a")!;
    socket.emit({ type: "session_state", frame: { t: "state", model: "m1", provider: "p1" } });
    socket.emit({ type: "approval", frame: { t: "approval", id: "ap", description: "Удалить?", command: "rm x", choices: [{ label: "Да", data: "appr:1:once" }] } });
    socket.emit({ type: "clarify", frame: { t: "clarify", id: "cl", question: "Какой?", choices: [{ label: "A", data: "a" }, { label: "B", data: "b" }] } });
    let snapshot = controller.getSnapshot();
    expect(snapshot.agents[0]).toMatchObject({ id: "a", name: "Гермес", online: true, pendingApprovals: 1, transport: "relay-ru", model: "m1", provider: "p1" });
    expect(snapshot.agents[1]).toMatchObject({ id: "b", name: "Hermes", online: false, transport: "offline" });
    const views = snapshot.messagesByAgent.a!;
    expect(views[0]).toMatchObject({ approval: { id: "ap", title: "Удалить?", command: "rm x", kind: "approval", status: "pending" }, role: "assistant" });
    expect(views[1]!.clarify).toEqual({ id: "cl", question: "Какой?", choices: ["A", "B"], status: "pending" });
    socket.emit({ type: "confirm_result", frame: { t: "confirm_result", id: "ap", choice: "once", success: true } });
    snapshot = controller.getSnapshot();
    expect(snapshot.messagesByAgent.a![0]!.approval!.status).toBe("answered");
  });

  it("shows none of the commands the window sends for its buttons, also when the agent's history brings them back", () => {
    const socket = sockets.get("a")!;
    const rows = ["/new", " /model ", "/stop", "/model gpt-5", "/news"].map((text, i) => ({ id: `db-s-${i}`, role: "user", text, ts: NOW / 1000 + i, attachments: [] }));
    socket.greet("a", ["history"]);
    socket.emit({ type: "history", frame: { t: "history", session_key: "s", messages: [...rows, { id: "db-s-9", role: "assistant", text: "echo: /model", ts: NOW / 1000 + 9, attachments: [] }], has_more: false } });
    expect(controller.getSnapshot().messagesByAgent.a!.map((m) => m.text)).toEqual(["/model gpt-5", "/news", "echo: /model"]);
  });

  it("reuses an agent's views while its messages are unchanged", () => {
    const first = controller.getSnapshot().messagesByAgent.a;
    sockets.get("a")!.emit({ type: "typing", frame: { t: "typing", on: true } });
    expect(controller.getSnapshot().messagesByAgent.a).toBe(first);
  });

  it("keeps the view of every message that did not change", () => {
    const socket = sockets.get("a")!;
    socket.emit({ type: "message", frame: { t: "msg", id: "m1", text: "раз", ts: NOW / 1000 } });
    socket.emit({ type: "approval", frame: { t: "approval", id: "ap", description: "Удалить?", choices: [] } });
    const [first, approval] = controller.getSnapshot().messagesByAgent.a!;
    socket.emit({ type: "message", frame: { t: "msg", id: "m2", text: "два", ts: NOW / 1000 } });
    let views = controller.getSnapshot().messagesByAgent.a!;
    expect(views.map((v) => v.text)).toEqual(["раз", "Удалить?", "два"]);
    expect(views[0]).toBe(first);
    expect(views[1]).toBe(approval);
    // An approval answered elsewhere changes its view even though its message did not.
    controller.pool.approvalIdsOf(controller.pool.getSlot("a")!).delete("ap");
    views = controller.getSnapshot().messagesByAgent.a!;
    expect(views[0]).toBe(first);
    expect(views[1]!.approval!.status).toBe("answered");
  });

  it("shows a draft as streaming until the link drops, then as interrupted", () => {
    const socket = sockets.get("a")!;
    socket.emit({ type: "draft", frame: { t: "draft", id: "d1", text: "Половина" } });
    expect(controller.getSnapshot().messagesByAgent.a![0]).toMatchObject({ text: "Половина", streaming: true });
    socket.setState("connecting");
    const view = controller.getSnapshot().messagesByAgent.a![0]!;
    expect(view).toMatchObject({ text: "Половина", interrupted: true });
    expect(view.streaming).toBeUndefined();
  });

  it("gives 0 for a time that does not parse", () => {
    controller.pool.getSlot("a")!.state.messages = [{ id: "x", role: "user", kind: "text", content: "", createdAt: "вчера", ts: Number.NaN }];
    expect(controller.getSnapshot().messagesByAgent.a![0]!.createdAt).toBe(0);
  });
});

describe("approvals", () => {
  it.each([
    ["allowed_once", ["appr:1:once"]],
    ["allowed_always", []],
    ["denied", ["appr:1:deny"]],
  ] as const)("%s", (decision, sent) => {
    sockets.get("a")!.emit({ type: "approval", frame: { t: "approval", id: "ap", description: "?", choices: [{ data: "appr:1:once" }, { data: "appr:1:deny" }] } });
    controller.respondApproval("a", "ap", decision);
    expect(sockets.get("a")!.callbacks).toEqual(sent);
  });
});

describe("kept replies", () => {
  it("keeps tasks, devices, channels and the model picker", () => {
    const socket = sockets.get("a")!;
    socket.emit({ type: "tasks_result", frame: { t: "tasks_result", req: "r", processes: [{ id: "p", label: "build", pid: 7, uptime_sec: 3 }], cronjobs: [{ id: "c", name: "nightly", schedule: "0 3 * * *", enabled: false }] } });
    socket.emit({ type: "devices_list_result", frame: { t: "devices_list_result", items: [{ device_id: "d", name: "Phone", current: 1, last_seen: 2 }] } });
    socket.emit({ type: "channels_result", frame: { t: "channels_result", channels: [{ id: "m", label: "Почта", kind: "mail", enabled: true, status: "ok", email: "a@b" }, { id: "x", kind: "sms" }], tg_auth: { login_id: "tg1", step: "2fa" }, wa_pair: { connected: false, qr: "QR", pairing_code: "ABCD1234" } } });
    socket.emit({ type: "channels_result", frame: { t: "channels_result", send_approval_mode: "voice", channels: [] } });
    socket.emit({ type: "channels_result", frame: { t: "channels_result", channels: [] } });
    socket.emit({ type: "picker", frame: { t: "picker", kind: "voice", id: "v" } });
    socket.emit({ type: "picker", frame: { t: "picker", kind: "model", id: "pk", providers: [{ slug: "or", models: [{ id: "m", contextWindow: -1, supportsReasoning: "yes" }, { label: "no id" }] }] } });
    const snapshot = controller.getSnapshot();
    expect(snapshot.tasksByAgent.get("a")).toEqual([
      { id: "p", name: "build", kind: "process", status: "running", pid: 7, uptimeSec: 3 },
      { id: "c", name: "nightly", kind: "cron", status: "paused", schedule: "0 3 * * *" },
    ]);
    expect(snapshot.devicesByAgent.get("a")).toEqual([{ deviceId: "d", name: "Phone", isCurrent: false, platform: "unknown", lastSeenAt: 2000, pairedAt: 0 }]);
    expect(snapshot.channelsByAgent.get("a")).toEqual({ approvalMode: "voice", accounts: [] });
    expect(snapshot.pickersByAgent.get("a")).toEqual({ id: "pk", kind: "model", providers: [{ slug: "or", models: [{ id: "m", label: "m" }] }] });
  });

  it("lists channel accounts and pending logins", () => {
    sockets.get("a")!.emit({ type: "channels_result", frame: { t: "channels_result", channels: [{ id: "m", label: "Почта", kind: "mail", enabled: true, status: "ok", email: "a@b" }, { id: "x", kind: "sms" }], tg_auth: { login_id: "tg1", step: "qr", qr_url: "tg://x" }, wa_pair: { connected: false, qr: "QR", pairing_code: "ABCD1234" } } });
    expect(controller.getSnapshot().channelsByAgent.get("a")).toEqual({
      approvalMode: "chat",
      accounts: [
        { id: "m", label: "Почта", kind: "mail", approvalMode: "chat", status: "connected", detail: "a@b" },
        { id: "tg1", label: "Telegram", kind: "telegram", approvalMode: "chat", status: "pending_qr", qrText: "tg://x", deepLink: "tg://x" },
        { id: "wa-login", label: "WhatsApp", kind: "whatsapp", approvalMode: "chat", status: "pending_qr", qrText: "QR", code8: "ABCD1234" },
      ],
    });
  });

  it("forgets an agent's replies when it is removed", async () => {
    sockets.get("b")!.greet("b", []);
    sockets.get("b")!.emit({ type: "devices_list_result", frame: { t: "devices_list_result", items: [] } });
    await controller.removeAgent("b");
    expect(controller.getSnapshot().devicesByAgent.has("b")).toBe(false);
    expect(controller.getSnapshot().agents.map((a) => a.id)).toEqual(["a"]);
  });
});
