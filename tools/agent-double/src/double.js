// Puts the pieces together: relays, the agent's direct and local-network
// endpoints, the phone's rooms and the control channel, all on loopback.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WebSocketServer } from "ws";
import { AgentConnection } from "./connection.js";
import { startControl } from "./control.js";
import { AgentHost } from "./host.js";
import { Relay } from "./relay.js";
import { readSlowly } from "./slowReader.js";

export const LOOPBACK = "127.0.0.1";
/** The agent's "local network" address: another loopback address, so the client tells it from the relays. */
export const LAN_HOST = "127.0.0.2";

function listen(server, host, port = 0) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve(server.address().port);
    });
  });
}

/** A throw-away certificate for 127.0.0.1 and 127.0.0.2, made by openssl. */
function makeCertificate() {
  const dir = mkdtempSync(join(tmpdir(), "zun-agent-double-"));
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"],
    { stdio: "ignore" },
  );
  return { dir, certPath: cert, key: readFileSync(key), cert: readFileSync(cert) };
}

/**
 * options: relays (count, default 2), tls (direct and LAN endpoints over wss), lifetimeMs,
 * controlPort (default: any free port), onStop.
 */
export async function startDouble(options = {}) {
  const relayCount = Math.max(1, Math.min(8, options.relays ?? 2));
  const host = new AgentHost();
  const tls = options.tls ? makeCertificate() : null;
  const servers = [];
  const double = { host, relays: [], phones: new Map(), stopped: false };

  for (let index = 0; index < relayCount; index += 1) {
    const server = createHttpServer();
    const relay = new Relay(double, index);
    const port = await listen(server, LOOPBACK);
    relay.attach(server, `ws://${LOOPBACK}:${port}/relay`);
    double.relays.push(relay);
    servers.push(server);
  }
  host.endpoints.relays = double.relays.map((relay) => ({ url: relay.url }));

  const scheme = tls ? "wss" : "ws";
  const endpoint = async (kind, address) => {
    const server = tls ? createHttpsServer({ key: tls.key, cert: tls.cert }) : createHttpServer();
    const port = await listen(server, address);
    // The local network can be out of reach for a while: the upgrade is refused, so no socket opens.
    const reachable = () => kind !== "lan" || !host.faults.lanDown;
    const wss = new WebSocketServer({ server, verifyClient: (_info, done) => done(reachable(), 503) });
    wss.on("connection", (socket) => {
      const connection = new AgentConnection(host, {
        kind,
        secure: tls !== null,
        // A frame sealed aside comes as the bytes of its text: still a text message.
        send: (text) => socket.readyState === socket.OPEN && socket.send(text, { binary: false }),
        close: (code, reason) => socket.close(code, reason),
      });
      socket.on("message", (data, isBinary) => connection.receive(isBinary ? String(data) : data));
      readSlowly(socket, () => host.faults.readBytesPerSecond);
      socket.on("close", (code, reason) => connection.onClosed(code, String(reason)));
    });
    servers.push(server);
    return { url: `${scheme}://${address}:${port}`, wss };
  };
  const direct = await endpoint("direct", LOOPBACK);
  const lan = await endpoint("lan", LAN_HOST);
  host.endpoints.direct = { url: direct.url };
  host.endpoints.lan = { url: lan.url };

  const info = () => ({
    relays: double.relays.map((relay) => relay.url),
    direct: direct.url,
    lan: lan.url,
    certificate: tls?.certPath ?? null,
    control: double.controlUrl,
    pid: process.pid,
  });

  let lifetime = null;
  double.stop = async () => {
    if (double.stopped) return;
    double.stopped = true;
    clearTimeout(lifetime);
    for (const relay of double.relays) relay.close();
    for (const wss of [direct.wss, lan.wss]) {
      for (const client of wss.clients) client.terminate();
      wss.close();
    }
    for (const server of servers) server.close();
    servers.forEach((server) => server.closeAllConnections?.());
    await double.control?.close();
    if (tls) rmSync(tls.dir, { recursive: true, force: true });
    options.onStop?.();
  };
  double.info = info;

  const control = await startControl(double, options.controlPort ?? 0);
  double.control = control;
  double.controlUrl = control.url;
  const lifetimeMs = options.lifetimeMs ?? 600_000;
  lifetime = setTimeout(() => double.stop(), lifetimeMs);
  return double;
}
