// Starts the agent double as a child process and scripts it over its control
// channel. Usable from Vitest, Playwright and node:test alike (Node 20+, global fetch).
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { URL as NodeURL, fileURLToPath } from "node:url";

// Node's own URL: a DOM environment in a test (happy-dom) puts a URL class of its own on the global.
const BIN = fileURLToPath(new NodeURL("./bin/agent-double.js", import.meta.url));
const START_TIMEOUT_MS = 15_000;

export class AgentDouble {
  /** info: what the process printed: relays, direct, lan, certificate, control, pid. */
  constructor(info, child = null) {
    this.info = info;
    this.child = child;
  }

  async call(method, path, body) {
    const response = await fetch(`${this.info.control}${path}`, {
      method,
      headers: body === undefined ? undefined : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await response.json();
    if (!response.ok) throw new Error(`agent double ${method} ${path}: ${value?.error ?? response.status}`);
    return value;
  }

  get(path, query = {}) {
    const params = new URLSearchParams(Object.entries(query).filter(([, v]) => v !== undefined).map(([k, v]) => [k, String(v)]));
    const suffix = params.size > 0 ? `?${params}` : "";
    return this.call("GET", `${path}${suffix}`);
  }

  post(path, body = {}) {
    return this.call("POST", path, body);
  }

  script(patch) { return this.post("/script", patch); }
  pairing(options = {}) { return this.post("/pairing", options); }
  addDevice(options = {}) { return this.post("/device", options); }
  addArchiveFile(options) { return this.post("/archive", options); }
  fault(fault) { return this.post("/fault", fault); }
  send(frame, options = {}) { return this.post("/send", { frame, ...options }); }
  flood(options) { return this.post("/flood", options); }
  rekey(conn) { return this.post("/rekey", { conn }); }
  live(action, options = {}) { return this.post("/live", { action, ...options }); }
  relay(index, settings) { return this.post("/relay", { index, ...settings }); }
  phoneOffer(uri, agents, options = {}) { return this.post("/phone", { uri, agents, ...options }); }
  phone(room) { return this.get("/phone", { room }); }
  reset(options = {}) { return this.post("/reset", options); }
  connections() { return this.get("/connections"); }
  devices() { return this.get("/devices"); }
  uploads() { return this.get("/uploads"); }
  liveState(conn) { return this.get("/live", { conn }); }
  log(filter = {}) { return this.get("/log", filter); }
  /** The first log entry after `since` that matches {t, dir, conn}; fails after timeoutMs (at most 30 s). */
  waitFor(filter = {}) { return this.get("/wait", filter); }

  /** Stops the process (or, for an attached double, asks it to stop). */
  async stop() {
    if (this.child && this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once("exit", resolve));
      await this.post("/stop").catch(() => this.child.kill("SIGTERM"));
      await exited;
      return;
    }
    if (!this.child) await this.post("/stop").catch(() => {});
  }
}

/**
 * Starts a double. options: relays (count, default 2), tls (wss:// direct and LAN endpoints
 * with a certificate made by openssl), lifetimeMs (default 600,000), controlPort.
 */
export function startAgentDouble(options = {}) {
  const args = [BIN, "--exit-with-parent", "--lifetime-ms", String(options.lifetimeMs ?? 600_000)];
  if (options.relays !== undefined) args.push("--relays", String(options.relays));
  if (options.tls) args.push("--tls");
  if (options.controlPort !== undefined) args.push("--control-port", String(options.controlPort));
  const child = spawn(process.execPath, args, { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => {
      child.kill("SIGTERM");
      reject(new Error("agent double did not start in time"));
    }, START_TIMEOUT_MS);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`agent double exited with ${code} before it started`));
    });
    lines.once("line", (line) => {
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve(new AgentDouble(JSON.parse(line), child));
    });
  });
}

/** A client for a double started elsewhere (for example by a Playwright global setup), by its control URL. */
export async function attachAgentDouble(controlUrl) {
  const response = await fetch(`${controlUrl}/info`);
  if (!response.ok) throw new Error(`no agent double at ${controlUrl}`);
  return new AgentDouble(await response.json());
}
