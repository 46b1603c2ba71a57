// Bundles one page module as a single classic script for the shell fixture of
// the integration tests:  node bundleForShell.mjs ENTRY OUTPUT
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";

const [entry, output] = process.argv.slice(2);
if (!entry || !output) {
  console.error("usage: node bundleForShell.mjs ENTRY OUTPUT");
  process.exit(2);
}
const built = await build({
  configFile: false,
  logLevel: "silent",
  build: {
    write: false,
    minify: false,
    lib: { entry: resolve(entry), formats: ["iife"], name: "zunShellProbe" },
  },
});
const code = (Array.isArray(built) ? built : [built])[0]?.output[0].code;
if (!code) {
  console.error("bundleForShell: nothing was built");
  process.exit(1);
}
writeFileSync(output, code);
