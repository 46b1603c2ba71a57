import assert from "node:assert/strict";
import { createDecipheriv, createHash, randomBytes } from "node:crypto";
import { spawn } from "node:child_process";
import { after, before, beforeEach, describe, it } from "node:test";
import WebSocket from "ws";
import { startAgentDouble } from "../client.js";
import { TestClient, b64u, deviceKeyFrom, helloV2, keyPair, labeledKey, relayUrl, sharedSecret, unb64u } from "./minimalClient.js";

let double;
const clients = [];

async function client(url) {
  const c = new TestClient(url);
  clients.push(c);
  await c.open();
  return c;
}

/** A client authenticated with hello version 2 over the device's relay room. */
async function helloClient(device, url) {
  const c = await client(url ?? relayUrl(double.info.relays[0], `dev-${device.deviceId}`));
  c.encrypt(unb64u(device.deviceKey), device.deviceId);
  c.send(helloV2(device.deviceId, unb64u(device.deviceKey)), { plain: true });
  const welcome = await c.next("welcome");
  assert.equal(welcome.sealed, true);
  return c;
}

before(async () => {
  double = await startAgentDouble({ tls: true, lifetimeMs: 120_000 });
});
after(async () => {
  await double.stop();
});
beforeEach(async () => {
  for (const c of clients.splice(0)) if (c.socket.readyState === WebSocket.OPEN) c.socket.terminate();
  await double.reset();
});

describe("pairing", () => {
  it("version 1 hands the key over, then hello v1 upgrades and hello v2 proves it", async () => {
    const ticket = await double.pairing({ version: 1 });
    const pairing = await client(relayUrl(double.info.relays[0], ticket.relayRoom));
    pairing.send({ t: "pair", v: 1, ticket: ticket.code.toLowerCase(), device_name: "Test" });
    const paired = (await pairing.next("paired")).frame;
    const welcome = await pairing.next("welcome");
    assert.equal(welcome.sealed, false);
    assert.equal(welcome.frame.device_id, paired.device_id);
    const deviceKey = unb64u(paired.device_key);
    assert.equal(deviceKey.length, 32);

    const upgrade = await client(relayUrl(double.info.relays[0], `dev-${paired.device_id}`));
    upgrade.send({ t: "hello", v: 1, device_key: paired.device_key, device_name: "Test", app_version: "1.0.0-desktop", upgrade_e2e: true });
    upgrade.encrypt(deviceKey, paired.device_id);
    const upgraded = await upgrade.next("welcome");
    assert.equal(upgraded.sealed, true);
    assert.ok(upgraded.frame.features.includes("e2e"));
    // One desktop per device room: the next connection waits for this one to close.
    await upgrade.close();

    await helloClient({ deviceId: paired.device_id, deviceKey: paired.device_key });
    const [device] = await double.devices();
    assert.equal(device.e2e, true);
  });

  it("version 2 agrees the key by X25519 and seals the welcome", async () => {
    const ticket = await double.pairing({ version: 2 });
    const mine = keyPair();
    const pairing = await client(double.info.direct);
    pairing.send({ t: "pair", v: 2, ticket: ticket.code, device_name: "Test", cpk: b64u(mine.raw) });
    const paired = (await pairing.next("paired")).frame;
    assert.equal(paired.spk, ticket.spk);
    assert.equal(paired.cpk, b64u(mine.raw));
    const spk = unb64u(ticket.spk);
    const deviceKey = deviceKeyFrom(sharedSecret(mine, spk), spk, mine.raw);
    pairing.encrypt(deviceKey, paired.device_id);
    const welcome = await pairing.next("welcome");
    assert.equal(welcome.sealed, true);
    assert.equal(welcome.frame.relays.length, 2);
    assert.match(welcome.frame.relays[0].url, new RegExp(`room=dev-${paired.device_id}$`));
    assert.equal(welcome.frame.local_server, double.info.lan);
  });

  it("carries its one host key in every version-2 code, also after a reset, and pairs each as a device of its own", async () => {
    const first = await double.pairing({ version: 2 });
    await double.reset();
    const second = await double.pairing({ version: 2 });
    assert.equal(second.spk, first.spk);
    assert.notEqual(second.code, first.code);

    const devices = [];
    for (const ticket of [first, second]) {
      const mine = keyPair();
      const pairing = await client(double.info.direct);
      pairing.send({ t: "pair", v: 2, ticket: ticket.code, device_name: "Test", cpk: b64u(mine.raw) });
      const paired = (await pairing.next("paired")).frame;
      assert.equal(paired.spk, first.spk);
      const spk = unb64u(paired.spk);
      pairing.encrypt(deviceKeyFrom(sharedSecret(mine, spk), spk, mine.raw), paired.device_id);
      assert.equal((await pairing.next("welcome")).sealed, true);
      devices.push(paired.device_id);
    }
    assert.notEqual(devices[0], devices[1]);
    const keys = (await double.devices()).filter((device) => devices.includes(device.deviceId)).map((device) => device.deviceKey);
    assert.equal(new Set(keys).size, 2);
  });

  it("refuses an unknown transfer code", async () => {
    const pairing = await client(double.info.direct);
    pairing.send({ t: "pair", v: 1, ticket: "NOPE1234", device_name: "Test" });
    assert.equal((await pairing.next("error")).frame.code, "unauthorized");
  });
});

describe("hello", () => {
  for (const [name, hello] of [
    ["an unknown device", (d) => helloV2("devunknown", unb64u(d.deviceKey))],
    ["a wrong MAC", (d) => helloV2(d.deviceId, unb64u(d.deviceKey), { tamper: true })],
    ["a MAC over another app version", (d) => ({ ...helloV2(d.deviceId, unb64u(d.deviceKey)), app_version: "9" })],
    ["a version-1 key nobody paired", () => ({ t: "hello", v: 1, device_key: b64u(randomBytes(32)), device_name: "T", app_version: "1" })],
  ]) {
    it(`answers ${name} with a plain "unauthorized"`, async () => {
      const device = await double.addDevice();
      const c = await client(double.info.direct);
      c.send(hello(device), { plain: true });
      const error = await c.next("error");
      assert.equal(error.sealed, false);
      assert.equal(error.frame.code, "unauthorized");
    });
  }

  it("closes the link with 1008 and sends nothing when told to refuse a hello that way", async () => {
    await double.script({ refuseHello: "close" });
    const device = await double.addDevice();
    const c = await client(double.info.direct);
    c.send(helloV2(device.deviceId, unb64u(device.deviceKey), { tamper: true }), { plain: true });
    assert.deepEqual(await c.closed, { code: 1008, reason: "bad_hello" });
    assert.deepEqual(await double.log({ t: "error", dir: "out" }), []);
  });

  it("grants plain frames on a wss:// local address, never on a relay", async () => {
    const device = await double.addDevice();
    const lan = await client(double.info.lan);
    lan.encrypt(unb64u(device.deviceKey), device.deviceId);
    lan.send(helloV2(device.deviceId, unb64u(device.deviceKey), { lanPlaintext: true }), { plain: true });
    const welcome = await lan.next("welcome");
    assert.deepEqual([welcome.sealed, welcome.frame.lan_plaintext], [false, true]);
    lan.lanPlain = true;
    lan.send({ t: "msg", id: "m1", text: "hi" });
    assert.equal((await lan.next("ack")).sealed, false);

    const relayed = await client(relayUrl(double.info.relays[1], `dev-${device.deviceId}`));
    relayed.encrypt(unb64u(device.deviceKey), device.deviceId);
    relayed.send(helloV2(device.deviceId, unb64u(device.deviceKey), { lanPlaintext: true }), { plain: true });
    const sealed = await relayed.next("welcome");
    assert.deepEqual([sealed.sealed, sealed.frame.lan_plaintext], [true, false]);
  });
});

describe("after the welcome", () => {
  it("acknowledges a sealed msg and replies sealed; answers a plain ping plain", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "msg", id: "client-1", text: "привет" });
    const ack = await c.next("ack");
    assert.deepEqual([ack.sealed, ack.frame.id], [true, "client-1"]);
    const reply = await c.next("msg");
    assert.equal(reply.frame.text, "echo: привет");
    c.send({ t: "ack", id: reply.frame.id });
    c.send({ t: "ping" });
    assert.equal((await c.next("pong")).sealed, false);
    const acked = await double.waitFor({ t: "ack", dir: "in" });
    assert.equal(acked.frame.id, reply.frame.id);
  });

  it("takes a msg sent again under its id once: acknowledged again, kept and answered once", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "msg", id: "again-1", text: "one" });
    await c.next("msg");
    c.send({ t: "msg", id: "again-1", text: "one" });
    assert.equal((await c.next("ack")).frame.id, "again-1");
    assert.equal((await double.waitFor({ t: "msg_repeated" })).frame.id, "again-1");
    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const history = (await c.next("history")).frame;
    assert.deepEqual(history.messages.filter((m) => m.id === "again-1" || m.text === "echo: one").length, 2);
  });

  it("loses the ack of the next msg only: the msg is kept and answered, the one after is acknowledged", async () => {
    const c = await helloClient(await double.addDevice());
    await double.fault({ kind: "drop_acks" });
    c.send({ t: "msg", id: "unacked-1", text: "one" });
    assert.equal((await double.waitFor({ t: "ack_dropped" })).frame.id, "unacked-1");
    assert.equal((await c.next("msg")).frame.text, "echo: one");
    c.send({ t: "msg", id: "acked-2", text: "two" });
    // The first ack the client reads is the second message's: the first one's never came.
    assert.equal((await c.next("ack")).frame.id, "acked-2");
    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const rows = (await c.next("history")).frame.messages.filter((m) => m.role === "user");
    assert.deepEqual(rows.map((m) => [m.id, m.client_id]), [["unacked-1", "unacked-1"], ["acked-2", "acked-2"]]);
  });

  it("keeps history and sessions", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "msg", id: "client-2", text: "one" });
    await c.next("msg");
    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const history = (await c.next("history")).frame;
    assert.deepEqual(history.messages.map((m) => m.role), ["user", "assistant"]);
    c.send({ t: "session_open", session_key: "other" });
    assert.equal((await c.next("session_opened")).frame.session_key, "other");
    c.send({ t: "sessions", limit: 30 });
    assert.deepEqual((await c.next("sessions")).frame.items.map((s) => [s.session_key, s.active]), [["main", false], ["other", true]]);
    c.send({ t: "msg_status", ids: ["client-2", "client-x"] });
    assert.deepEqual((await c.next("msg_status_result")).frame, { t: "msg_status_result", accepted: ["client-2"], unknown: ["client-x"] });
  });

  it("keeps a sent msg in the history only when asked", async () => {
    const c = await helloClient(await double.addDevice());
    await double.send({ t: "msg", id: "said-once", role: "assistant", text: "once" });
    await double.send({ t: "msg", id: "kept", role: "assistant", text: "kept" }, { keep: true });
    await assert.rejects(double.send({ t: "typing", on: true }, { keep: true }));
    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const rows = (await c.next("history")).frame.messages;
    assert.deepEqual(rows.map((m) => [m.id, m.role, m.text]), [["kept", "assistant", "kept"]]);
  });

  it("archives the files of a conversation and lists them in its history", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "upload_start", id: "upload-h", name: "big.bin", mime: "application/octet-stream", size: 3 });
    await c.next("upload_ready");
    c.send({ t: "upload_chunk", id: "upload-h", seq: 0, data_b64: Buffer.from("big").toString("base64") });
    c.send({ t: "upload_end", id: "upload-h" });
    await c.next("upload_complete");
    const inline = { name: "note.txt", mime: "text/plain", data_b64: Buffer.from("hi").toString("base64") };
    c.send({ t: "msg", id: "client-f", text: "files", attachments: [inline], attachment_ids: ["upload-h"] });
    await c.next("msg");
    await double.send({ t: "voice", id: "v1", mime: "audio/ogg", duration_ms: 1500, data_b64: Buffer.from("ogg").toString("base64") });
    const voice = (await c.next("voice")).frame;
    assert.deepEqual([voice.archived, typeof voice.attachment_id], [true, "string"]);

    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const rows = (await c.next("history")).frame.messages;
    const sent = rows.find((r) => r.id === "client-f").attachments;
    assert.deepEqual(sent.map((a) => [a.kind, a.name, a.size, a.archived]), [["document", "note.txt", 2, true], ["document", "big.bin", 3, true]]);
    const [note] = rows.find((r) => r.id === "v1").attachments;
    assert.deepEqual([note.id, note.kind, note.voice, note.duration_ms], [voice.attachment_id, "audio", true, 1500]);

    c.send({ t: "file_get", id: sent[1].id, req: "rh" });
    await c.next("file_begin");
    assert.equal(Buffer.from((await c.next("file_chunk")).frame.data_b64, "base64").toString(), "big");

    // The archive lists each file under the side that sent it, in the session it went through.
    c.send({ t: "archive_list", req: "al", cursor: null, limit: 200 });
    const listed = (await c.next("archive_list_result")).frame.items;
    const side = (id) => listed.find((item) => item.id === id);
    assert.deepEqual(
      [sent[0].id, sent[1].id, voice.attachment_id].map((id) => [side(id).role, side(id).session_key]),
      [["user", "main"], ["user", "main"], ["assistant", "main"]],
    );
  });

  it("floods messages in order and keeps them in the history", async () => {
    const c = await helloClient(await double.addDevice());
    const answer = await double.flood({ count: 200, perSecond: 2000, text: "поток" });
    assert.equal(answer.sent, 200);
    const texts = [];
    for (let i = 0; i < 200; i++) texts.push((await c.next("msg")).frame.text);
    assert.deepEqual([texts[0], texts[199], new Set(texts).size], ["поток 1", "поток 200", 200]);
    c.send({ t: "history", session_key: null, before_ts: null, limit: 50 });
    const rows = (await c.next("history")).frame.messages;
    assert.deepEqual([rows.length, rows.at(-1).id, rows.at(-1).text], [50, "flood-200", "поток 200"]);

    // Paging back before each page's oldest row reaches every message once.
    const seen = [...rows];
    let page = { messages: rows, has_more: true };
    while (page.has_more) {
      c.send({ t: "history", session_key: null, before_ts: page.messages[0].ts, limit: 50 });
      page = (await c.next("history")).frame;
      seen.unshift(...page.messages);
    }
    assert.deepEqual(seen.map((m) => m.id), Array.from({ length: 200 }, (_, i) => `flood-${i + 1}`));

    // A second flood goes on numbering where it is told to.
    await double.flood({ count: 2, perSecond: 2000, text: "поток", from: 201 });
    const more = [(await c.next("msg")).frame, (await c.next("msg")).frame];
    assert.deepEqual(more.map((m) => [m.id, m.text]), [["flood-201", "поток 201"], ["flood-202", "поток 202"]]);
  });

  it("reads what the client sends while a flood of pictures runs behind its pace", async () => {
    const c = await helloClient(await double.addDevice());
    const image = { mime: "image/png", name: "noise.png", data_b64: randomBytes(256 * 1024).toString("base64") };
    const count = 120;
    const flooding = double.flood({ count, perSecond: 1_000_000, image });
    await c.next("image");
    c.send({ t: "msg", id: "during-flood", text: "между картинками" });
    assert.equal((await flooding).sent, count);
    const images = () => c.inbox.filter((entry) => entry.frame?.t === "image").length;
    while (images() < count - 1) await new Promise((resolve) => setTimeout(resolve, 20));
    // The client reads the socket in order: the ack lands where the double read the msg.
    const ack = c.inbox.findIndex((entry) => entry.frame?.t === "ack" && entry.frame.id === "during-flood");
    const after = c.inbox.slice(ack + 1).filter((entry) => entry.frame?.t === "image").length;
    assert.ok(ack >= 0 && after > 0, `the msg was acknowledged only after all ${count} pictures`);
    // Sealed aside, each picture still came under the next counter, in order.
    assert.deepEqual(c.inbox.filter((entry) => entry.error).map((entry) => entry.error), []);
    const numbers = c.inbox.filter((entry) => entry.frame?.t === "image").map((entry) => Number(entry.frame.id.slice(6)));
    assert.deepEqual(numbers, Array.from({ length: numbers.length }, (_, n) => numbers[0] + n));
  });

  it("changes keys on rekey", async () => {
    const device = await double.addDevice();
    const c = await helloClient(device);
    await double.rekey();
    const rekey = await c.next("rekey");
    assert.equal(rekey.sealed, true);
    const mine = keyPair();
    const spk = unb64u(rekey.frame.spk);
    c.send({ t: "rekey", cpk: b64u(mine.raw) });
    c.encrypt(deviceKeyFrom(sharedSecret(mine, spk), spk, mine.raw), device.deviceId);
    c.send({ t: "msg", id: "after-rekey", text: "x" });
    assert.equal((await c.next("ack")).frame.id, "after-rekey");
    const [stored] = await double.devices();
    assert.notEqual(stored.deviceKey, device.deviceKey);
  });

  it("a key change answer the relay loses with the link leaves the old key in force", async () => {
    const device = await double.addDevice();
    const room = `dev-${device.deviceId}`;
    const c = await helloClient(device);
    await double.relay(0, { dropSealed: { room } });
    await double.rekey();
    const rekey = await c.next("rekey");
    const mine = keyPair();
    c.send({ t: "rekey", cpk: b64u(mine.raw) });
    assert.notEqual((await c.closed).code, 1000);
    assert.deepEqual(await double.log({ t: "rekey", dir: "in" }), []);
    assert.equal((await double.log({ t: "(dropped)" })).length, 1);
    const stored = (await double.devices()).find((d) => d.deviceId === device.deviceId);
    assert.equal(stored.deviceKey, device.deviceKey);
    assert.ok(unb64u(rekey.frame.spk).length === 32);
    // Only the next sealed text was lost: the old key still opens the door.
    await helloClient(device);
  });

  it("kills the process it was given the moment a key change answer is taken, after the new key is kept", async () => {
    const victim = spawn(process.execPath, ["-e", "setInterval(() => {}, 1000)"], { stdio: "ignore" });
    const ended = new Promise((resolve) => victim.once("exit", (code, signal) => resolve(signal)));
    try {
      const device = await double.addDevice();
      const c = await helloClient(device);
      await double.fault({ kind: "kill_on_rekey", pid: victim.pid });
      await double.rekey();
      const rekey = await c.next("rekey");
      const mine = keyPair();
      const spk = unb64u(rekey.frame.spk);
      c.send({ t: "rekey", cpk: b64u(mine.raw) });
      assert.equal(await ended, "SIGKILL");
      const stored = (await double.devices()).find((d) => d.deviceId === device.deviceId);
      assert.equal(stored.deviceKey, b64u(deviceKeyFrom(sharedSecret(mine, spk), spk, mine.raw)));
      // Armed for one answer only.
      assert.equal((await double.log({ t: "killed", dir: "event" })).length, 1);
    } finally {
      victim.kill("SIGKILL");
    }
  });

  it("sends an archived file, with a wrong digest on demand, and checks uploads", async () => {
    const data = randomBytes(1000);
    await double.addArchiveFile({ id: "f1", dataBase64: data.toString("base64"), chunkSize: 400 });
    await double.addArchiveFile({ id: "f2", dataBase64: data.toString("base64"), badDigest: true });
    const c = await helloClient(await double.addDevice());
    c.send({ t: "file_get", id: "f1", req: "r1" });
    const begin = (await c.next("file_begin")).frame;
    assert.deepEqual([begin.size, begin.chunks], [1000, 3]);
    const chunks = [];
    for (let i = 0; i < 3; i += 1) chunks.push(Buffer.from((await c.next("file_chunk")).frame.data_b64, "base64"));
    await c.next("file_end");
    assert.ok(Buffer.concat(chunks).equals(data));
    assert.equal(begin.sha256, createHash("sha256").update(data).digest("hex"));
    c.send({ t: "file_get", id: "f2", req: "r2" });
    assert.notEqual((await c.next("file_begin")).frame.sha256, begin.sha256);
    c.send({ t: "file_get", id: "missing", req: "r3" });
    assert.equal((await c.next("file_error")).frame.code, "not_found");

    c.send({ t: "upload_start", id: "upload-1", name: "a.bin", mime: "application/octet-stream", size: 5 });
    await c.next("upload_ready");
    c.send({ t: "upload_chunk", id: "upload-1", seq: 0, data_b64: Buffer.from("hello").toString("base64") });
    c.send({ t: "upload_end", id: "upload-1" });
    await c.next("upload_complete");
    const upload = (await double.uploads()).find((u) => u.id === "upload-1");
    assert.equal(upload.sha256, createHash("sha256").update("hello").digest("hex"));

    await double.fault({ kind: "bad_upload" });
    c.send({ t: "upload_start", id: "upload-2", name: "b", mime: "x", size: 1 });
    await c.next("upload_ready");
    c.send({ t: "upload_chunk", id: "upload-2", seq: 0, data_b64: "AA==" });
    assert.equal((await c.next("error")).frame.code, "bad_upload");
  });

  it("holds a live call: ready, agent audio in order, closed on stop", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "live.start", v: 1, request_id: "req-1", audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } });
    const ready = (await c.next("live.ready")).frame;
    const header = { v: 1, live_session_id: ready.live_session_id, connection_epoch: ready.connection_epoch };
    c.send({ t: "live.audio", ...header, seq: 0, capture_samples: 1, sample_rate: 16000, channels: 1, encoding: "pcm_s16le", data_b64: "AAA=" });
    c.send({ t: "live.audio", ...header, seq: 1, capture_samples: 1, sample_rate: 16000, channels: 1, encoding: "pcm_s16le", data_b64: "AQACAA==" });
    await double.live("reply", { samples: 4800, chunkSamples: 2400 });
    const first = (await c.next("live.audio")).frame;
    const second = (await c.next("live.audio")).frame;
    assert.deepEqual([first.seq, first.sample_end, second.seq, second.sample_offset], [0, 2400, 1, 2400]);
    assert.equal((await c.next("live.state")).frame.state, "generation_complete");
    assert.equal((await c.next("live.state")).frame.state, "turn_complete");
    c.send({ t: "live.stop", ...header, request_id: "req-1-stop", reason: "user" });
    assert.equal((await c.next("live.closed")).frame.reason, "user");
    assert.equal((await double.liveState()).audioFrames, 2);
    // The client's audio itself, its frames one after another.
    assert.deepEqual(await double.get("/live/audio"), { sampleRate: 16000, data_b64: "AAABAAIA" });
  });

  it("speaks a paced voice-like reply whose loudness moves from chunk to chunk", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "live.start", v: 1, request_id: "req-1", audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } });
    await c.next("live.ready");
    await double.live("reply", { samples: 4 * 1200, chunkSamples: 1200, sound: "speech", rms: 4000, paced: true });
    const levels = [];
    for (let seq = 0; seq < 4; seq += 1) {
      const frame = (await c.next("live.audio")).frame;
      assert.equal(frame.seq, seq);
      const bytes = Buffer.from(frame.data_b64, "base64");
      let sum = 0;
      for (let i = 0; i < bytes.length; i += 2) sum += bytes.readInt16LE(i) ** 2;
      levels.push(Math.sqrt(sum / (bytes.length / 2)));
    }
    assert.equal((await c.next("live.state")).frame.state, "generation_complete");
    // 50 ms chunks across a syllable of 250 ms: quiet at its edges, loud in its middle.
    assert.ok(levels[0] < levels[2] / 2, `levels ${levels}`);
    assert.ok(levels[2] > 2000, `levels ${levels}`);
  });

  it("speaks a recording it is given, repeated", async () => {
    const c = await helloClient(await double.addDevice());
    c.send({ t: "live.start", v: 1, request_id: "req-1", audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } });
    await c.next("live.ready");
    const pcm = Buffer.alloc(6);
    [100, -200, 300].forEach((v, i) => pcm.writeInt16LE(v, i * 2));
    await double.live("reply", { samples: 4, chunkSamples: 4, sound: "pcm", pcm_b64: pcm.toString("base64") });
    const bytes = Buffer.from((await c.next("live.audio")).frame.data_b64, "base64");
    assert.deepEqual([0, 1, 2, 3].map((i) => bytes.readInt16LE(i * 2)), [100, -200, 300, 100]);
  });
});

describe("faults", () => {
  it("drops pongs, closes with a chosen code and sends unknown types", async () => {
    const c = await helloClient(await double.addDevice());
    await double.fault({ kind: "drop_pongs", count: 1 });
    c.send({ t: "ping" });
    await double.waitFor({ t: "pong_dropped" });
    c.send({ t: "ping" });
    await c.next("pong");
    await double.fault({ kind: "unknown_type", type: "bogus" });
    assert.equal((await c.next("bogus")).sealed, true);
    await double.fault({ kind: "close", code: 4000, reason: "scripted" });
    assert.deepEqual(await c.closed, { code: 4000, reason: "scripted" });
  });

  it("refuses every socket at the local-network address while it is down", async () => {
    await double.fault({ kind: "lan_down" });
    const refused = new WebSocket(double.info.lan, { rejectUnauthorized: false });
    const failure = await new Promise((resolve) => refused.once("error", resolve));
    assert.match(String(failure.message), /503/);
    await double.fault({ kind: "lan_down", on: false });
    const c = await client(double.info.lan);
    assert.equal(c.socket.readyState, WebSocket.OPEN);
  });

  it("answers an armed request type with a plain error naming its req, then as before", async () => {
    const c = await helloClient(await double.addDevice());
    await double.fault({ kind: "plain_error", t: "tasks_list", code: "busy" });
    c.send({ t: "tasks_list", req: "r1" });
    const error = await c.next("error");
    assert.equal(error.sealed, false);
    assert.deepEqual(error.frame, { t: "error", code: "busy", message: "busy", req: "r1" });
    c.send({ t: "tasks_list", req: "r2" });
    const answer = await c.next("tasks_result");
    assert.equal(answer.sealed, true);
    assert.equal(answer.frame.req, "r2");
  });

  it("refuses every message of the person in a plain error naming it until cleared, and logs each refusal", async () => {
    const c = await helloClient(await double.addDevice());
    await double.fault({ kind: "plain_error", t: "msg", code: "bad_message", count: -1, withId: true });
    for (const id of ["m1", "m2"]) {
      c.send({ t: "msg", id, text: id });
      const error = await c.next("error");
      assert.equal(error.sealed, false);
      assert.deepEqual(error.frame, { t: "error", code: "bad_message", message: "busy", id });
    }
    const refusals = await double.log({ t: "plain_error_sent", dir: "event" });
    assert.deepEqual(refusals.map((entry) => entry.frame), [
      { t: "msg", code: "bad_message", id: "m1" },
      { t: "msg", code: "bad_message", id: "m2" },
    ]);
    await double.fault({ kind: "clear" });
    c.send({ t: "msg", id: "m3", text: "m3" });
    assert.equal((await c.next("ack")).frame.id, "m3");
  });

  it("writes plain frames on an encrypted link, replays and breaks the nonce prefix", async () => {
    const c = await helloClient(await double.addDevice());
    await double.fault({ kind: "plain_frame" });
    assert.equal((await c.next("msg")).sealed, false);
    await double.fault({ kind: "replay" });
    assert.equal((await c.next((e) => e.error !== undefined)).error, "Replayed or rolled-back E2E counter");
    await double.fault({ kind: "wrong_prefix" });
    assert.equal((await c.next((e) => e.error !== undefined)).error, "Nonce prefix changed within connection");
  });

  it("flips chosen bits of a sealed frame, each once", async () => {
    const c = await helloClient(await double.addDevice());
    // bit 0 lies in the nonce prefix
    await double.fault({ kind: "flip_bits", bits: [0] });
    assert.equal((await c.next((e) => e.error !== undefined)).error, "Nonce prefix changed within connection");
    // past the nonce: ciphertext or tag, so the tag check fails
    await double.fault({ kind: "flip_bits", bits: [12 * 8 + 3], frame: { t: "msg", id: "f", text: "x" } });
    assert.match((await c.next((e) => e.error !== undefined)).error, /authenticate/);
    // a position named twice is flipped once, not back
    await double.fault({ kind: "flip_bits", bits: [12 * 8 + 5, 12 * 8 + 5] });
    assert.match((await c.next((e) => e.error !== undefined)).error, /authenticate/);
    await double.send({ t: "typing", on: true });
    assert.equal((await c.next("typing")).sealed, true);
  });

  it("refuses a replayed client envelope and a plain msg on an encrypted link", async () => {
    const device = await double.addDevice();
    const c = await helloClient(device);
    const envelope = c.seal({ t: "msg", id: "m", text: "x" });
    c.sendText(JSON.stringify(envelope));
    await c.next("ack");
    c.sendText(JSON.stringify(envelope));
    assert.equal((await c.next("error")).frame.code, "bad_envelope");
    assert.equal((await c.closed).code, 4003);

    const plain = await helloClient(device);
    plain.send({ t: "msg", id: "p", text: "x" }, { plain: true });
    assert.equal((await plain.next("error")).frame.code, "plaintext_refused");
  });

  it("stalls and withholds the welcome", async () => {
    const device = await double.addDevice();
    await double.fault({ kind: "withhold_welcome" });
    const c = await client(double.info.direct);
    c.send(helloV2(device.deviceId, unb64u(device.deviceKey)), { plain: true });
    await double.waitFor({ t: "welcome_withheld" });
    await double.fault({ kind: "clear" });
    const live = await helloClient(device);
    await double.fault({ kind: "stall", on: true });
    live.send({ t: "ping" });
    await assert.rejects(live.next("pong", 300));
  });
  it("closes every link soon after its welcome, with the code asked for, over a relay and directly", async () => {
    const device = await double.addDevice();
    await double.fault({ kind: "close_after_welcome", ms: 200, code: 4401 });
    for (const url of [undefined, double.info.direct]) {
      const c = await helloClient(device, url);
      assert.equal((await c.closed).code, 4401);
    }
    await double.fault({ kind: "clear" });
    const kept = await helloClient(device);
    kept.send({ t: "ping" });
    await kept.next("pong", 1000);
  });

  it("leaves the next older-history request unanswered and answers the ones around it", async () => {
    const c = await helloClient(await double.addDevice());
    await double.flood({ count: 3, perSecond: 2000 });
    for (let i = 0; i < 3; i++) await c.next("msg");
    await double.fault({ kind: "ignore_older_history" });
    const page = (before_ts) => c.send({ t: "history", session_key: null, before_ts, limit: 50 });

    page(null); // the newest page is not an older one: answered
    const newest = (await c.next("history")).frame.messages;
    assert.equal(newest.length, 3);
    page(newest[2].ts);
    const ignored = await double.waitFor({ t: "history_ignored", dir: "event" });
    assert.equal(ignored.frame.before_ts, newest[2].ts);
    await assert.rejects(c.next("history", 300));
    page(newest[2].ts); // armed for one request: the next is answered
    assert.deepEqual((await c.next("history")).frame.messages.map((m) => m.id), ["flood-1", "flood-2"]);
  });
});

describe("relays", () => {
  it("answers probes, forwards between two sides and refuses a taken room with 4409", async () => {
    const probe = await client(`${double.info.relays[0]}?role=probe`);
    probe.sendText("0");
    assert.equal((await probe.next((e) => e.text === "0")).text, "0");

    const a = await client(relayUrl(double.info.relays[1], "pair-ROOMTEST"));
    const b = new TestClient(relayUrl(double.info.relays[1], "pair-ROOMTEST"));
    clients.push(b);
    await b.open();
    assert.equal((await b.closed).code, 4409);
    assert.equal(a.socket.readyState, WebSocket.OPEN);

    await double.fault({ kind: "room_taken", room: "dev-x", relay: 0 });
    const taken = new TestClient(relayUrl(double.info.relays[0], "dev-x"));
    clients.push(taken);
    await taken.open();
    assert.equal((await taken.closed).code, 4409);

    const agent = await client(relayUrl(double.info.relays[0], "desk-forward", "agent"));
    const desktop = await client(relayUrl(double.info.relays[0], "desk-forward"));
    desktop.sendText('{"t":"hi"}');
    assert.equal((await agent.next("hi")).text, '{"t":"hi"}');
    agent.sendText('{"t":"back"}');
    await desktop.next("back");
    await double.relay(0, { inject: { room: "desk-forward", text: '{"t":"notice"}' } });
    await desktop.next("notice");
  });

  it("lets a relay stay silent to probes until a reset", async () => {
    await double.relay(1, { probeSilent: true });
    const probe = await client(`${double.info.relays[1]}?role=probe`);
    probe.sendText("0");
    await assert.rejects(probe.next(() => true, 300));
    await double.reset();
    probe.sendText("1");
    assert.equal((await probe.next(() => true)).text, "1");
  });

  it("answers a room's hello in the agent's place when hostile, and honestly after a reset", async () => {
    const device = await double.addDevice();
    const room = `dev-${device.deviceId}`;
    const refusal = JSON.stringify({ t: "error", code: "unauthorized", message: "from the relay" });
    await double.relay(0, { intercept: { room, text: refusal } });
    const refused = await client(relayUrl(double.info.relays[0], room));
    refused.send(helloV2(device.deviceId, unb64u(device.deviceKey)), { plain: true });
    const answer = await refused.next("error");
    assert.deepEqual(answer.frame, JSON.parse(refusal));
    assert.deepEqual(await double.log({ t: "hello", dir: "in" }), []);
    await refused.close();

    // Other rooms and other relays are left alone.
    await helloClient(device, relayUrl(double.info.relays[1], room));
    await double.reset();
    await helloClient(device, relayUrl(double.info.relays[0], room));
  });
});

/** The desktop's reading of an offer: X25519, HKDF without salt under the room's label, the room as AAD. */
function openOffer(desktop, room, offer) {
  const key = labeledKey(sharedSecret(desktop, unb64u(offer.phone_pk)), Buffer.alloc(0), `zun-qr-login-v1|${room}`);
  const sealed = unb64u(offer.c);
  const decipher = createDecipheriv("aes-256-gcm", key, unb64u(offer.n));
  decipher.setAAD(Buffer.from(room));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]).toString("utf8");
}

describe("the phone", () => {
  it("seals the QR login offer for the desktop's key and reads the acknowledgement", async () => {
    const desktop = keyPair();
    const room = `desk-${b64u(randomBytes(20))}`;
    const uri = `zun://desk-login?v=1&room=${room}&pk=${b64u(desktop.raw)}&relay=${encodeURIComponent(double.info.relays[0])}&exp=${Date.now() + 60_000}&name=Test+PC`;
    const agents = [{ ticket: "ABCD2345", server: double.info.relays[0] }];
    await double.phoneOffer(uri, agents);
    const c = await client(relayUrl(double.info.relays[0], room));
    const offer = (await c.next("qr_login_offer")).frame;
    assert.deepEqual(JSON.parse(openOffer(desktop, room, offer)), { v: 1, agents });
    c.sendText(JSON.stringify({ t: "qr_login_ack", status: "ok", accepted: 1 }));
    await double.waitFor({ t: "qr_login_ack", dir: "in" });
    const phone = await double.phone(room);
    assert.deepEqual(phone.acks[0].frame, { t: "qr_login_ack", status: "ok", accepted: 1 });
  });

  it("can seal under a wrong label so the desktop's check fails", async () => {
    const desktop = keyPair();
    const room = `desk-${b64u(randomBytes(20))}`;
    await double.phoneOffer(`zun://desk-login?v=1&room=${room}&pk=${b64u(desktop.raw)}&exp=1`, [], { tamper: "label" });
    const c = await client(relayUrl(double.info.relays[0], room));
    const offer = (await c.next("qr_login_offer")).frame;
    assert.throws(() => openOffer(desktop, room, offer));
  });
});

describe("the control channel", () => {
  // A test process busy past the server's idle limit for kept-alive
  // connections (sealing in JavaScript on a loaded machine) must still reach
  // the double: its next call may not land on a connection the server closed
  // meanwhile. Which busy spans expose that depends on the fetch client's
  // timer ticks, hence two of them.
  it("answers the next call after the caller was busy for several seconds", async () => {
    for (const busyMs of [6_000, 7_000]) {
      await double.connections();
      const until = Date.now() + busyMs;
      while (Date.now() < until) {
        // Busy: no timer or socket event of this process runs.
      }
      assert.ok(Array.isArray(await double.connections()));
    }
  });
});

describe("lifetime", () => {
  it("stops by itself", async () => {
    const short = await startAgentDouble({ lifetimeMs: 300, relays: 1 });
    const code = await new Promise((resolve) => short.child.once("exit", resolve));
    assert.equal(code, 0);
  });
});

