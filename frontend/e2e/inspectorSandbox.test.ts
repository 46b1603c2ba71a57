import { expect, test } from "@playwright/test";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Artifact } from "../ui/inspector/artifacts";
import { bundleForPage } from "./pageBundle";

// The inspector's preview of agent-made HTML and SVG in a real browser: no
// script in the frame may run and the frame may fetch nothing. Scripts tell
// the page they ran by a message; a local server counts every request.

declare global {
  interface Window {
    __inspector: typeof import("./pages/inspectorPage");
    __ran: string[];
  }
}

let server: Server;
let hits: string[] = [];
let origin = "";
let bundle = "";

test.beforeAll(async () => {
  server = createServer((request, response) => {
    hits.push(request.url ?? "");
    response.writeHead(200, { "content-type": "text/html", "access-control-allow-origin": "*" });
    response.end("<script>parent.postMessage('remote','*')</script>");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  bundle = await bundleForPage(new URL("./pages/inspectorPage.ts", import.meta.url), "__inspector");
});

test.afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
});

test.beforeEach(() => {
  hits = [];
});

function hostileMarkup(): [string, Artifact["kind"], string][] {
  const tell = (what: string) => `parent.postMessage('${what}','*')`;
  return [
    [
      "html",
      "html",
      `<html><head><link rel="stylesheet" href="${origin}/style.css"><meta http-equiv="refresh" content="0;url=${origin}/refresh"></head>` +
        `<body><p id="shown">Привет</p><script>${tell("inline")}</script>` +
        `<img src="${origin}/img.png" onerror="${tell("onerror")}">` +
        `<img src=x onerror=${tell("unquoted")}>` +
        `<iframe src="${origin}/frame"></iframe><object data="${origin}/object"></object>` +
        `<a id="go" href="javascript:${tell("href")}">go</a>` +
        `<div style="background:url(${origin}/bg.png)">фон</div>` +
        `<form action="${origin}/form"><button id="send">send</button></form>` +
        `<img srcset="${origin}/srcset.png 1x"><video poster="${origin}/poster.png"></video></body></html>`,
    ],
    [
      "svg",
      "svg",
      `<svg xmlns="http://www.w3.org/2000/svg" onload="${tell("svg-onload")}"><text id="shown" x="5" y="15">Привет</text>` +
        `<image href="${origin}/svg.png" width="10" height="10"/><script>${tell("svg-script")}</script>` +
        `<animate attributeName="href" values="javascript:${tell("animate")}"/></svg>`,
    ],
  ];
}

for (const [name, kind, content] of hostileMarkup()) {
  test(`the inspector's ${name} preview runs no script and fetches nothing`, async ({ page }) => {
    await page.goto("/blank.html");
    await page.addScriptTag({ content: bundle });
    await page.evaluate(() => {
      window.__ran = [];
      window.addEventListener("message", (event) => window.__ran.push(String(event.data)));
    });
    const artifact: Artifact = { id: "a", kind, title: "Схема", content, createdAt: 1 };
    await page.evaluate((artifacts) => window.__inspector.mountInspector(artifacts, "a"), [artifact]);

    const frameElement = page.locator("iframe.zun-ins-sandbox-frame");
    await expect(frameElement).toHaveAttribute("sandbox", "");
    const frame = page.frameLocator("iframe.zun-ins-sandbox-frame");
    await expect(frame.locator("#shown")).toHaveText("Привет");
    // The page cannot reach into the frame's document: it has an origin of its own.
    expect(await frameElement.evaluate((element) => (element as HTMLIFrameElement).contentDocument)).toBeNull();

    if (kind === "html") {
      // A click on the form and on the script link: neither may submit, run or navigate out.
      await frame.locator("#send").click();
      await frame.locator("#go").click();
    }
    await page.waitForTimeout(400);
    expect(await page.evaluate(() => window.__ran)).toEqual([]);
    expect(hits).toEqual([]);
    await expect(page.locator(".zun-ins-sandbox-stripped")).toContainText("Заблокировано:");
  });
}

test("the counting server and the message check see an unsandboxed frame", async ({ page }) => {
  await page.goto("/blank.html");
  await page.evaluate(
    (src) =>
      new Promise<void>((resolve) => {
        window.__ran = [];
        window.addEventListener("message", (event) => {
          window.__ran.push(String(event.data));
          resolve();
        });
        const frame = document.createElement("iframe");
        frame.src = src;
        document.body.appendChild(frame);
      }),
    `${origin}/control`,
  );
  expect(hits).toEqual(["/control"]);
  expect(await page.evaluate(() => window.__ran)).toEqual(["remote"]);
});
