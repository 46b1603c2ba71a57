// A page for end-to-end tests that mount one screen or run one module on
// their own: the built page's document and style sheet, same origin, but
// without its script, so no window root competes with what the test mounts.
// Served by the preview server only; never part of the built page.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export const BLANK_PAGE_PATH = "/blank.html";

export function withoutPageScript(html: string): string {
  return html.replace(/<script\b[^>]*type="module"[^>]*>\s*<\/script>\s*/g, "").replace(/<link\b[^>]*rel="modulepreload"[^>]*>\s*/g, "");
}

export function blankPage(): Plugin {
  return {
    name: "zun-blank-page",
    configurePreviewServer(server) {
      const index = join(server.config.root, server.config.build.outDir, "index.html");
      server.middlewares.use((request, response, next) => {
        if (request.url?.split("?")[0] !== BLANK_PAGE_PATH) return next();
        response.setHeader("Content-Type", "text/html; charset=utf-8");
        response.end(withoutPageScript(readFileSync(index, "utf8")));
      });
    },
  };
}
