import { deflateSync } from "node:zlib";
import { randomBytes } from "node:crypto";
import { expect, test, type Worker } from "@playwright/test";
import { type AgentDouble, startAgentDouble } from "../../tools/agent-double/client.js";
import { pairByLink } from "./pairByLink";

// Pictures of a few hundred kilobytes come in sealed frames large enough to be
// kept on the connection thread, which reads the agent's socket: each is
// opened there, and shown.

/** A PNG of noise that does not compress: its frame is past the size opened off the page's thread. */
function noisePng(side: number): string {
  const crc = (data: Buffer) => {
    let c = ~0;
    for (const byte of data) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
    }
    return ~c >>> 0;
  };
  const chunk = (kind: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(kind, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: side }, () => Buffer.concat([Buffer.of(0), randomBytes(side * 4)])));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]).toString("base64");
}

let double: AgentDouble;

test.beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
});

test.afterAll(async () => {
  await double?.stop();
});

test("large sealed frames are opened on a thread of their own, and their pictures shown", async ({ page }) => {
  test.setTimeout(90_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  // The thread starts with the first connection, before any picture.
  const opening = page.waitForEvent("worker", { predicate: (worker) => /largeFrame\.worker/.test(worker.url()), timeout: 20_000 });
  await pairByLink(page, double);
  const picture = (n: number) => ({ t: "image", id: `big-${n}`, attachment_id: `big-${n}`, mime: "image/png", name: `шум-${n}.png`, data_b64: noisePng(320) });
  const shown = (n: number) => page.locator(`.zun-att-image-thumb[title="шум-${n}.png"] img`);

  const thread: Worker = await opening;
  await double.send(picture(1));
  await expect(shown(1)).toBeVisible({ timeout: 20_000 });

  // From here on the thread counts the frames it is asked to open.
  await thread.evaluate(() => {
    const scope = self as unknown as { onmessage: (event: MessageEvent<{ kind: string }>) => void; opened: number };
    const serve = scope.onmessage;
    scope.opened = 0;
    scope.onmessage = (event) => {
      if (event.data.kind === "open") scope.opened += 1;
      serve(event);
    };
  });
  await double.send(picture(2));
  await expect(shown(2)).toBeVisible({ timeout: 20_000 });
  expect(await thread.evaluate(() => (self as unknown as { opened: number }).opened)).toBe(1);
  await page.screenshot({ path: test.info().outputPath("large-pictures-1280.png") });
});
