// The control channel: JSON over HTTP on 127.0.0.1. Tests script the agent,
// arm faults, act on open connections and read the frame log through it.
import { createServer } from "node:http";
import { flood } from "./flood.js";
import { archiveAgentMedia } from "./requests.js";
import { PhoneSide, parseDeskLoginLink, sealOffer } from "./phone.js";

const MAX_BODY_BYTES = 32 * 1024 * 1024;
const MAX_WAIT_MS = 30_000;

class BadRequest extends Error {}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    request.on("data", (part) => {
      size += part.length;
      if (size > MAX_BODY_BYTES) {
        reject(new BadRequest("body too large"));
        request.destroy();
        return;
      }
      parts.push(part);
    });
    request.on("end", () => {
      const text = Buffer.concat(parts).toString("utf8");
      try {
        resolve(text ? JSON.parse(text) : {});
      } catch {
        reject(new BadRequest("body is not JSON"));
      }
    });
    request.on("error", reject);
  });
}

function matches(entry, query) {
  return (
    (!query.t || entry.t === query.t) &&
    (!query.dir || entry.dir === query.dir) &&
    (!query.conn || entry.conn === query.conn)
  );
}

/** A sent agent message that the current session's history brings back, as a reply would be. */
function keepInHistory(host, frame) {
  if (frame?.t !== "msg") throw new BadRequest("only a msg frame can be kept in the history");
  const { t: _type, ...message } = frame;
  host.session().messages.push({ role: "assistant", ...message, ts: frame.ts ?? Date.now() / 1000 });
}

/** Faults that act on open connections at once. */
function applyToConnections(host, body) {
  const targets = host.targets(body.conn);
  for (const connection of targets) {
    switch (body.kind) {
      case "close":
        connection.close(body.code ?? 1000, body.reason ?? "");
        break;
      case "send":
        if (body.text !== undefined) connection.writeText(String(body.text), { t: "(raw)", sealed: false, text: body.text });
        else connection.send(body.frame, { plain: body.plain === true });
        break;
      case "unknown_type":
        connection.send({ t: body.type ?? "no_such_frame", ...(body.members ?? {}) }, { plain: body.plain === true });
        break;
      case "plain_frame":
        connection.send(body.frame ?? { t: "msg", id: "plain-1", role: "assistant", text: "plain" }, { plain: true });
        break;
      case "huge_frame":
        connection.writeHuge(Number(body.bytes ?? 250_000_000), body.plain === true);
        break;
      case "replay":
        if (!connection.lastSealedText) throw new BadRequest(`${connection.id} has sent no sealed frame`);
        const replayed = String(connection.lastSealedText);
        connection.writeText(replayed, { t: "(replayed)", sealed: true, text: replayed });
        break;
      case "wrong_prefix":
        connection.nextSealOverride = { prefix: Buffer.from("bad!") };
        connection.send(body.frame ?? { t: "typing", on: false });
        break;
      case "flip_bits":
        if (!Array.isArray(body.bits) || body.bits.length === 0) throw new BadRequest("flip_bits needs bits");
        connection.nextSealOverride = { flipBits: body.bits };
        connection.send(body.frame ?? { t: "typing", on: false });
        break;
      case "ping":
        connection.send({ t: "ping" });
        break;
      default:
        throw new BadRequest(`unknown fault kind: ${body.kind}`);
    }
  }
  return { applied: targets.map((c) => c.id) };
}

function armFault(double, body) {
  const faults = double.host.faults;
  switch (body.kind) {
    case "drop_pongs":
      faults.dropPongs = body.count ?? -1;
      return { faults };
    case "delay_pongs":
      faults.pongDelayMs = body.ms ?? 0;
      return { faults };
    case "stall":
      faults.stall = body.on !== false;
      if (faults.stall && body.ms) setTimeout(() => (faults.stall = false), body.ms);
      return { faults };
    case "withhold_welcome":
      faults.withholdWelcome = body.on !== false;
      return { faults };
    case "close_after_welcome": {
      if (body.on === false) {
        faults.closeAfterWelcome = null;
        return { faults };
      }
      const ms = body.ms ?? 200;
      const code = body.code ?? 1008;
      if (!Number.isSafeInteger(ms) || ms < 0) throw new BadRequest("close_after_welcome needs ms of 0 or more");
      if (!Number.isSafeInteger(code) || !(code === 1000 || (code >= 1001 && code <= 1014 && code !== 1004 && code !== 1005 && code !== 1006) || (code >= 3000 && code <= 4999))) {
        throw new BadRequest("close_after_welcome needs a close code a socket may send");
      }
      faults.closeAfterWelcome = { ms, code, reason: typeof body.reason === "string" ? body.reason : "device_limit" };
      return { faults };
    }
    case "slow_reader":
      faults.readBytesPerSecond = Math.max(0, Number(body.bytesPerSecond) || 0);
      return { faults };
    case "bad_upload":
      faults.badUpload = true;
      return { faults };
    case "ignore_older_history": {
      const count = body.count ?? 1;
      if (!Number.isSafeInteger(count) || count < 0) throw new BadRequest("ignore_older_history needs a count of 0 or more");
      faults.ignoreOlderHistory = count;
      return { faults };
    }
    case "drop_acks": {
      const count = body.count ?? 1;
      if (!Number.isSafeInteger(count) || count < 0) throw new BadRequest("drop_acks needs a count of 0 or more");
      faults.dropAcks = count;
      return { faults };
    }
    case "room_taken": {
      const relay = double.relays[body.relay ?? 0];
      if (!relay) throw new BadRequest("no such relay");
      relay.configure({ taken: { room: body.room, count: body.count ?? 1 } });
      return { room: body.room };
    }
    case "kill_on_rekey": {
      const pid = Number(body.pid);
      if (!Number.isSafeInteger(pid) || pid <= 1) throw new BadRequest("kill_on_rekey needs the pid of a process the test started");
      faults.killOnRekey = pid;
      return { faults };
    }
    case "plain_error": {
      const count = body.count ?? 1;
      if (typeof body.t !== "string" || body.t === "") throw new BadRequest("plain_error needs the request type t");
      if (!Number.isSafeInteger(count) || count < -1) throw new BadRequest("plain_error needs a count of 0 or more, or -1");
      // 0 clears the type's errors: the requests are answered again.
      if (count === 0) faults.plainErrors.delete(body.t);
      else faults.plainErrors.set(body.t, { code: body.code ?? "busy", message: body.message ?? "busy", count, withId: body.withId === true });
      return { armed: [...faults.plainErrors.keys()] };
    }
    case "lan_down":
      faults.lanDown = body.on !== false;
      return { lanDown: faults.lanDown };
    case "clear":
      Object.assign(faults, { lanDown: false, dropPongs: 0, pongDelayMs: 0, stall: false, withholdWelcome: false, closeAfterWelcome: null, badUpload: false, ignoreOlderHistory: 0, dropAcks: 0, killOnRekey: null });
      faults.plainErrors.clear();
      return { faults };
    default:
      return null;
  }
}

function routes(double) {
  const host = double.host;
  return {
    "GET /info": () => double.info(),
    "GET /connections": () => host.describeConnections(),
    "GET /devices": () => [...host.devices.values()].map((d) => host.describeDevice(d)),
    "GET /uploads": () => [...host.uploads.values()].map(({ chunks, data, hash, ...upload }) => upload),
    "GET /log": (query) => host.log.since(Number(query.since ?? 0)).filter((entry) => matches(entry, query)),
    "GET /wait": async (query) => {
      const deadline = Date.now() + Math.min(Number(query.timeoutMs ?? 5000), MAX_WAIT_MS);
      for (;;) {
        const found = host.log.since(Number(query.since ?? 0)).find((entry) => matches(entry, query));
        if (found) return found;
        const left = deadline - Date.now();
        if (left <= 0) throw new BadRequest(`no ${query.dir ?? ""} ${query.t ?? "entry"} within the wait`);
        await host.log.wait(left);
      }
    },
    "GET /live": (query) => host.targets(query.conn)[0].live.describe(),
    "GET /live/levels": (query) => host.targets(query.conn)[0].live.levels(),
    "GET /live/audio": (query) => host.targets(query.conn)[0].live.audio(),
    "GET /phone": (query) => {
      const phone = double.phones.get(query.room);
      if (!phone) throw new BadRequest(`no phone offer for room ${query.room}`);
      return { room: phone.room, sent: phone.sent, acks: phone.acks };
    },
    "POST /reset": (body) => {
      host.reset();
      host.log.clear();
      if (body.devices) host.devices.clear();
      for (const relay of double.relays) relay.reset();
      return { ok: true };
    },
    "POST /script": (body) => host.setScript(body),
    "POST /pairing": (body) => {
      const ticket = host.addTicket(body);
      const { relays, direct } = double.info();
      const relayRoom = `pair-${ticket.code}`;
      // Loopback host names carry no "relay": the room in the query marks the address as a relay.
      return { ...ticket, relayRoom, relayServer: `${relays[0]}?room=${relayRoom}`, relays, direct };
    },
    "POST /device": (body) => host.addDevice(body),
    "POST /archive": (body) => host.addArchiveFile(body),
    "POST /fault": (body) => armFault(double, body) ?? applyToConnections(host, body),
    "POST /send": (body) => {
      host.targets(body.conn); // a frame with no one to take it is not kept either
      const frame = archiveAgentMedia(host, body.frame);
      if (body.keep === true) keepInHistory(host, frame);
      return applyToConnections(host, { ...body, frame, kind: "send" });
    },
    "POST /flood": async (body) => {
      try {
        return await flood(host, body);
      } catch (failure) {
        throw new BadRequest(failure.message);
      }
    },
    "POST /rekey": (body) => {
      const targets = host.targets(body.conn);
      for (const connection of targets) connection.startRekey();
      return { applied: targets.map((c) => c.id) };
    },
    "POST /live": (body) => host.targets(body.conn)[0].live.control(body) ?? { ok: true },
    "POST /relay": (body) => {
      const relay = double.relays[body.index ?? 0];
      if (!relay) throw new BadRequest("no such relay");
      if (body.inject) relay.inject(body.inject.room, body.inject.text);
      return relay.configure(body);
    },
    "POST /phone": (body) => {
      const link = parseDeskLoginLink(body.uri);
      const offer = body.text ?? sealOffer(link, body.agents ?? [], { tamper: body.tamper, plaintext: body.plaintext });
      const phone = new PhoneSide(host, link.room, offer);
      double.phones.set(link.room, phone);
      // A desktop already waiting in the room hears the offer now.
      for (const relay of double.relays) {
        const room = relay.rooms.get(link.room);
        if (room?.frontend) {
          room.host = phone;
          phone.attach((text) => room.frontend?.send(text));
        }
      }
      return { room: link.room, exp: link.exp, relay: link.relay };
    },
    "POST /stop": () => {
      setImmediate(() => double.stop());
      return { stopping: true };
    },
  };
}

export function startControl(double, port) {
  const table = routes(double);
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://control");
    const route = table[`${request.method} ${url.pathname}`];
    // One connection per call: a kept-alive connection that this server closes
    // when idle can be picked for the next call by a client whose event loop
    // was too busy to see the close, and that call then fails.
    const reply = (status, value) => {
      response.writeHead(status, { "content-type": "application/json", connection: "close" });
      response.end(JSON.stringify(value ?? null));
    };
    if (!route) return reply(404, { error: `no route ${request.method} ${url.pathname}` });
    try {
      const input = request.method === "GET" ? Object.fromEntries(url.searchParams) : await readBody(request);
      return reply(200, await route(input));
    } catch (failure) {
      return reply(400, { error: failure.message });
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const url = `http://127.0.0.1:${server.address().port}`;
      resolve({
        url,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections?.();
            server.close(() => done());
          }),
      });
    });
  });
}
