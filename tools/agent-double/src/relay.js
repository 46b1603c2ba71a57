// A relay: rooms that join the client side ("frontend") with the agent host or
// the phone, round-trip probes, close code 4409 for a taken room, injection
// of plain text into a room on demand, and a hostile relay that answers a
// room's first text itself.
import { WebSocketServer } from "ws";
import { AgentConnection } from "./connection.js";
import { readSlowly } from "./slowReader.js";

/** A second frontend waits this long for the first one's close to arrive before the room counts as taken. */
const TAKEN_GRACE_MS = 150;

function isSealed(data) {
  try {
    return JSON.parse(String(data))?.t === "e";
  } catch {
    return false;
  }
}

export class Relay {
  constructor(double, index) {
    this.double = double;
    this.host = double.host;
    this.index = index;
    this.rooms = new Map();
    this.reset();
  }

  /** Behaviour back to an honest relay that answers at once. */
  reset() {
    this.probeDelayMs = 0;
    this.probeSilent = false;
    this.down = false;
    this.forcedTaken = new Map();
    /** room name → text written back for the first text each frontend of that room sends. */
    this.intercepts = new Map();
    /** Rooms whose next sealed text from the frontend is lost with the link. */
    this.dropSealed = new Set();
  }

  attach(server, url) {
    this.url = url;
    this.wss = new WebSocketServer({ server });
    this.wss.on("connection", (socket, request) => this.accept(socket, new URL(request.url, "ws://relay")));
  }

  accept(socket, url) {
    const role = url.searchParams.get("role");
    const room = url.searchParams.get("room");
    this.host.log.add({ conn: `relay${this.index}`, dir: "event", t: "join", frame: { role, room } });
    if (this.down) return socket.close(1013, "relay_down");
    if (role === "probe") return this.probe(socket);
    if (!room) return socket.close(4400, "room_required");
    if (role === "frontend") return this.joinFrontend(socket, room);
    if (role === "agent" || role === "phone") return this.joinHost(socket, room);
    return socket.close(4400, "unknown_role");
  }

  probe(socket) {
    socket.on("message", (data) => {
      if (this.probeSilent) return;
      const reply = () => socket.readyState === socket.OPEN && socket.send(String(data));
      if (this.probeDelayMs > 0) setTimeout(reply, this.probeDelayMs);
      else reply();
    });
  }

  room(name) {
    let room = this.rooms.get(name);
    if (!room) {
      room = { name, frontend: null, host: null };
      this.rooms.set(name, room);
    }
    return room;
  }

  joinFrontend(socket, name, waited = false) {
    const forced = this.forcedTaken.get(name) ?? 0;
    if (forced > 0) {
      this.forcedTaken.set(name, forced - 1);
      return socket.close(4409, "room_taken");
    }
    const room = this.room(name);
    if (room.frontend && room.frontend.readyState === room.frontend.OPEN) {
      if (!waited) {
        setTimeout(() => this.joinFrontend(socket, name, true), TAKEN_GRACE_MS);
        return undefined;
      }
      return socket.close(4409, "room_taken");
    }
    if (socket.readyState !== socket.OPEN) return undefined;
    room.frontend = socket;
    const host = room.host ?? this.inProcessHost(name, socket);
    room.host = host;
    const deliver = (text) => {
      if (room.frontend === socket && socket.readyState === socket.OPEN) socket.send(text, { binary: false });
    };
    host.attach(deliver);
    readSlowly(socket, () => this.host.faults.readBytesPerSecond);
    let first = true;
    socket.on("message", (data) => {
      const intercept = first ? this.intercepts.get(name) : undefined;
      first = false;
      if (this.dropSealed.has(name) && isSealed(data)) {
        // The link breaks with the text on it: the agent never sees it.
        this.dropSealed.delete(name);
        this.host.log.add({ conn: `room:${name}`, dir: "in", t: "(dropped)", sealed: true, text: String(data) });
        socket.terminate();
        return;
      }
      if (intercept === undefined) {
        room.host?.receive(room.host.readsBytes ? data : String(data));
        return;
      }
      // A hostile relay answers in the agent's place and never passes the text on.
      this.host.log.add({ conn: `room:${name}`, dir: "out", t: "(intercepted)", sealed: false, text: intercept });
      deliver(intercept);
    });
    socket.on("close", (code, reason) => {
      if (room.frontend !== socket) return;
      room.frontend = null;
      room.host?.frontendClosed?.(code, String(reason));
      if (room.host?.perFrontend) room.host = null;
    });
    return undefined;
  }

  /** The room's other side when no outside socket holds it: the agent host, or a phone offer. */
  inProcessHost(name, socket) {
    if (name.startsWith("desk-")) {
      const phone = this.double.phones.get(name);
      if (phone) return phone;
      return { attach() {}, receive: (text) => this.host.log.add({ conn: `room:${name}`, dir: "in", t: "(unanswered)", sealed: false, text }) };
    }
    let connection = null;
    return {
      perFrontend: true,
      readsBytes: true,
      attach: (deliver) => {
        connection = new AgentConnection(this.host, {
          kind: "relay",
          secure: false,
          room: name,
          relayIndex: this.index,
          send: deliver,
          close: (code, reason) => socket.close(code, reason),
        });
      },
      receive: (text) => connection?.receive(text),
      frontendClosed: (code, reason) => connection?.onClosed(code, reason),
    };
  }

  /** An outside agent or phone socket takes the host side of a room and is forwarded to. */
  joinHost(socket, name) {
    const room = this.room(name);
    room.host = {
      attach: () => {},
      receive: (text) => socket.readyState === socket.OPEN && socket.send(text),
    };
    socket.on("message", (data) => {
      if (room.frontend?.readyState === room.frontend?.OPEN) room.frontend.send(String(data));
    });
    socket.on("close", () => {
      if (room.host && room.frontend === null) this.rooms.delete(name);
    });
  }

  /** Plain text to the frontend of a room, as if the other side had sent it. */
  inject(name, text) {
    const socket = this.rooms.get(name)?.frontend;
    if (!socket || socket.readyState !== socket.OPEN) throw new Error(`no frontend in room ${name}`);
    this.host.log.add({ conn: `room:${name}`, dir: "out", t: "(injected)", sealed: false, text });
    socket.send(text);
  }

  configure({ probeDelayMs, probeSilent, down, taken, intercept, dropSealed }) {
    if (probeDelayMs !== undefined) this.probeDelayMs = probeDelayMs;
    if (dropSealed) {
      if (dropSealed.on === false) this.dropSealed.delete(dropSealed.room);
      else this.dropSealed.add(String(dropSealed.room));
    }
    if (intercept) {
      if (intercept.text === null || intercept.text === undefined) this.intercepts.delete(intercept.room);
      else this.intercepts.set(intercept.room, String(intercept.text));
    }
    if (probeSilent !== undefined) this.probeSilent = probeSilent;
    if (down !== undefined) this.down = down;
    if (taken) this.forcedTaken.set(taken.room, taken.count ?? 1);
    return { index: this.index, url: this.url, probeDelayMs: this.probeDelayMs, probeSilent: this.probeSilent, down: this.down };
  }

  close() {
    for (const client of this.wss?.clients ?? []) client.terminate();
    this.wss?.close();
  }
}
