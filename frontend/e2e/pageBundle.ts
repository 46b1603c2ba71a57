import { fileURLToPath } from "node:url";
import { build, type Rolldown } from "vite";

// Bundles one module of the page as a script that sets `window[name]` to its
// exports, so a test can run it inside the browser with page.addScriptTag.
export async function bundleForPage(entry: URL, name: string): Promise<string> {
  const built = (await build({
    configFile: false,
    logLevel: "silent",
    // A library build leaves this to its user; packages read it to drop their debug code.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      lib: { entry: fileURLToPath(entry), formats: ["iife"], name },
    },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  return (Array.isArray(built) ? built : [built])[0]?.output[0].code ?? "";
}
