#!/usr/bin/env node
// Starts the agent double and prints one JSON line with its addresses.
//   node bin/agent-double.js [--relays N] [--tls] [--lifetime-ms MS] [--control-port PORT] [--exit-with-parent]
import { startDouble } from "../src/double.js";

function parseArgs(argv) {
  const options = { relays: 2, tls: false, lifetimeMs: 3_600_000, controlPort: 0, exitWithParent: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      const next = argv[++i];
      if (next === undefined || !/^\d+$/.test(next)) throw new Error(`${arg} needs a whole number`);
      return Number(next);
    };
    if (arg === "--relays") options.relays = value();
    else if (arg === "--tls") options.tls = true;
    else if (arg === "--lifetime-ms") options.lifetimeMs = value();
    else if (arg === "--control-port") options.controlPort = value();
    else if (arg === "--exit-with-parent") options.exitWithParent = true;
    else throw new Error(`unknown option ${arg}`);
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
const double = await startDouble({ ...options, onStop: () => setImmediate(() => process.exit(0)) });
process.stdout.write(`${JSON.stringify(double.info())}\n`);
if (options.exitWithParent) {
  process.stdin.resume();
  process.stdin.on("end", () => double.stop());
  process.stdin.on("error", () => double.stop());
}
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => double.stop());
