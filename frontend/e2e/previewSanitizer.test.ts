import { expect, test } from "@playwright/test";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { sanitizePreviewHtml } from "../ui/inspector/sanitize";

// Agent-made HTML shown in the inspector's sandboxed frame must never reach
// the network. A local server counts every request the frame makes.

let server: Server;
let hits: string[] = [];
let origin = "";

test.beforeAll(async () => {
  server = createServer((request, response) => {
    hits.push(request.url ?? "");
    response.writeHead(200, { "content-type": "image/png", "access-control-allow-origin": "*" });
    response.end();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

test.afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
});

test.beforeEach(() => {
  hits = [];
});

function fixtures(): [string, string, "html" | "svg"][] {
  return [
    ["head tag inside a comment", `<html><!-- <head> --><body><img src=${origin}/comment.png></body></html>`, "html"],
    ["header tag", `<html><header><img src="${origin}/header.png"></header></html>`, "html"],
    ["content before the head", `<img src=${origin}/early.png><html><head></head><body>x</body></html>`, "html"],
    ["unquoted http source", `<img src=${origin}/unquoted.png>`, "html"],
    ["srcset", `<img srcset="${origin}/srcset.png 1x">`, "html"],
    ["svg href", `<svg xmlns="http://www.w3.org/2000/svg"><image href="${origin}/svg.png" width="10" height="10"/></svg>`, "svg"],
    ["css background", `<div style="background:url( ${origin}/css.png )">x</div>`, "html"],
    ["style import", `<style>@import url("${origin}/import.css")</style>`, "html"],
  ];
}

async function showInFrame(page: import("@playwright/test").Page, srcDoc: string, sandbox: boolean) {
  await page.goto("/blank.html");
  await page.evaluate(
    ({ srcDoc, sandbox }) =>
      new Promise<void>((resolve) => {
        const frame = document.createElement("iframe");
        if (sandbox) frame.setAttribute("sandbox", "");
        frame.addEventListener("load", () => resolve());
        frame.srcdoc = srcDoc;
        document.body.appendChild(frame);
      }),
    { srcDoc, sandbox },
  );
  await page.waitForTimeout(300);
}

for (const [name, html, kind] of fixtures()) {
  test(`sanitized preview makes no request: ${name}`, async ({ page }) => {
    await showInFrame(page, sanitizePreviewHtml(html, kind).srcDoc, true);
    expect(hits).toEqual([]);
  });
}

test("the counting server sees an unsanitized fixture", async ({ page }) => {
  await showInFrame(page, `<img src="${origin}/control.png">`, true);
  expect(hits).toEqual(["/control.png"]);
});
