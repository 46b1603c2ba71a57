// The helper of the integration tests that drive the real program as a
// person would: it runs the agent double and reads what the program's windows
// show. The windows are read through the web engine's own remote inspector,
// which the test switches on for the program with WEBKIT_INSPECTOR_HTTP_SERVER
// (nothing in the program itself opens it).
//
// Prints "READY <json>" with {control, inspector}, then answers one JSON
// request a line on standard input with "OK <json>" or "ERR <text>":
//   {"op":"pairing", "bareRelay"?}            a version-2 pairing link (bareRelay: the relay's own address and the room beside it)
//   {"op":"script", ...keys}                  POST /script
//   {"op":"wait", "t", "dir", "since", "timeoutMs"}  GET /wait
//   {"op":"log", ...filter}                   GET /log
//   {"op":"send", "frame", "conn"}            POST /send
//   {"op":"connections"}                      GET /connections
//   {"op":"reset", "devices"}                 POST /reset (the double's conversation, log and faults)
//   {"op":"eval", "window": "main"|"quick-launcher", "expression"}
//   {"op":"detach"}                           closes the inspector sessions
// Stops the double when standard input closes.
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";
import { startAgentDouble } from "../../tools/agent-double/client.js";

const require = createRequire(new URL("../../tools/agent-double/package.json", import.meta.url));
const WebSocketClass = globalThis.WebSocket ?? require("ws");

function canListenOn(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

// The program binds the inspector's port seconds after it is chosen here. A
// port from the system's range for outgoing connections can be taken
// meanwhile by any connection on the machine, and the inspector then never
// starts, so the port comes from below that range.
async function inspectorPortToPass() {
  const [lowest] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
  const floor = 10_000;
  for (let tries = 0; tries < 100 && lowest > floor; tries += 1) {
    const port = floor + Math.floor(Math.random() * (lowest - floor));
    if (await canListenOn(port)) return port;
  }
  throw new Error(`no free port below ${lowest} for the inspector`);
}

const inspectorPort = await inspectorPortToPass();
const double = await startAgentDouble({ relays: 1, lifetimeMs: 2_400_000 });

// One inspector socket per window, opened on first use.
const EVAL_TIMEOUT_MS = 15_000;
const sessions = new Map();

async function inspectorTargets() {
  const page = await (await fetch(`http://127.0.0.1:${inspectorPort}/`)).text();
  const targets = [];
  for (const match of page.matchAll(/<div class="targeturl">([^<]*)<\/div>.*?ws=' \+ window\.location\.host \+ '([^']+)'/g)) {
    targets.push({ url: match[1], path: match[2] });
  }
  return targets;
}

async function session(windowKind) {
  const known = sessions.get(windowKind);
  if (known) return known;
  const target = (await inspectorTargets()).find((t) =>
    windowKind === "quick-launcher" ? t.url.includes("window=quick-launcher") : !t.url.includes("window="),
  );
  if (!target) throw new Error(`no inspectable page for the ${windowKind} window`);
  const socket = new WebSocketClass(`ws://127.0.0.1:${inspectorPort}${target.path}`);
  const opened = {
    socket,
    pageTarget: null,
    pending: new Map(),
    nextId: 1,
    ready: null,
  };
  opened.ready = new Promise((resolve, reject) => {
    socket.onerror = () => reject(new Error("inspector socket failed"));
    socket.onclose = () => {
      if (sessions.get(windowKind) === opened) sessions.delete(windowKind);
      for (const waiting of opened.pending.values()) waiting({ error: { message: "the inspector closed the page's session" } });
      opened.pending.clear();
      reject(new Error("inspector socket closed"));
    };
    socket.onmessage = (event) => {
      const message = JSON.parse(String(event.data));
      if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
        opened.pageTarget = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        const waiting = opened.pending.get(inner.id);
        if (waiting) {
          opened.pending.delete(inner.id);
          waiting(inner);
        }
      }
    };
  });
  await opened.ready;
  sessions.set(windowKind, opened);
  return opened;
}

async function evaluate(windowKind, expression) {
  const opened = await session(windowKind);
  const id = opened.nextId++;
  const answer = new Promise((resolve) => opened.pending.set(id, resolve));
  const inner = { id, method: "Runtime.evaluate", params: { expression, returnByValue: true, awaitPromise: true } };
  opened.socket.send(
    JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: opened.pageTarget, message: JSON.stringify(inner) } }),
  );
  // A page whose web process died stays silent on the same socket, and the
  // page that replaces it is reached only through the target list again.
  let timer;
  const silent = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ timedOut: true, error: { message: "the page did not answer" } }), EVAL_TIMEOUT_MS);
  });
  const reply = await Promise.race([answer, silent]);
  clearTimeout(timer);
  opened.pending.delete(id);
  if (reply.timedOut && sessions.get(windowKind) === opened) {
    sessions.delete(windowKind);
    opened.socket.close();
  }
  if (reply.error) throw new Error(reply.error.message);
  const { result, wasThrown } = reply.result;
  if (wasThrown) throw new Error(result.description ?? "the expression threw");
  return result.value ?? null;
}

async function pairingLink({ bareRelay = false } = {}) {
  const ticket = await double.pairing({ version: 2 });
  const server = bareRelay ? { server: ticket.relays[0], room: ticket.relayRoom } : { server: ticket.relayServer };
  const query = new URLSearchParams({ ticket: ticket.code, ...server, spk: ticket.spk });
  return { link: `zun://pair?${query}`, code: ticket.code };
}

async function handle(request) {
  const { op, ...rest } = request;
  switch (op) {
    case "pairing":
      return pairingLink(rest);
    case "script":
      return double.script(rest);
    case "wait":
      return double.waitFor(rest);
    case "log":
      return double.log(rest);
    case "send":
      return double.send(rest.frame, { conn: rest.conn, keep: rest.keep });
    case "connections":
      return double.connections();
    case "reset":
      return double.reset(rest);
    case "detach":
      for (const opened of sessions.values()) opened.socket.close();
      sessions.clear();
      return true;
    case "eval":
      return evaluate(rest.window ?? "main", rest.expression);
    default:
      throw new Error(`unknown request ${op}`);
  }
}

console.log(`READY ${JSON.stringify({ control: double.info.control, inspector: `127.0.0.1:${inspectorPort}` })}`);

const lines = createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on("line", (line) => {
  queue = queue.then(async () => {
    try {
      console.log(`OK ${JSON.stringify((await handle(JSON.parse(line))) ?? null)}`);
    } catch (error) {
      console.log(`ERR ${String(error?.message ?? error).replace(/\s+/g, " ")}`);
    }
  });
});
lines.on("close", () => {
  void queue.then(async () => {
    for (const opened of sessions.values()) opened.socket.close();
    await double.stop();
    process.exit(0);
  });
});
