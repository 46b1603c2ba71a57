import { expect, test } from "@playwright/test";
import { type AgentDouble, startAgentDouble } from "../../tools/agent-double/client.js";
import { fakeMicrophoneLaunch } from "./fakeMicrophone";
import { bundleForPage } from "./pageBundle";
import type { PairedAgent } from "./pages/liveCallPage";

// A call placed in the browser on its fake microphone, against the agent
// double: what the agent reads is what a phone-side agent would get.
test.use({ launchOptions: fakeMicrophoneLaunch });

type CallPage = {
  placeCall(agent: PairedAgent): Promise<void>;
  callState(): { state: string; error: string };
  hangUp(): Promise<void>;
};
declare global {
  interface Window {
    __liveCall: CallPage;
  }
}

let double: AgentDouble;

test.beforeAll(async () => {
  double = await startAgentDouble({ relays: 1 });
});

test.afterAll(async () => {
  await double?.stop();
});

test("a web-audio call streams the microphone to the agent and acknowledges the agent's audio", async ({ page }) => {
  // Generous limits: the call must get through, however loaded the machine is.
  test.setTimeout(90_000);
  const code = await bundleForPage(new URL("./pages/liveCallPage.ts", import.meta.url), "__liveCall");
  const device = await double.addDevice();
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });

  const agent: PairedAgent = { ...device, server: double.info.direct };
  await page.evaluate((paired) => window.__liveCall.placeCall(paired), agent);
  const start = await double.waitFor({ t: "live.start", dir: "in", timeoutMs: 20_000 });
  expect(start.frame).toMatchObject({ audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } });
  await expect
    .poll(() => page.evaluate(() => window.__liveCall.callState().state), { timeout: 20_000 })
    .toBe("listening");

  // Half a second of microphone: 25 frames of 20 ms, numbered from 0 without a gap.
  await expect.poll(async () => (await double.liveState()).audioFrames, { timeout: 20_000 }).toBeGreaterThanOrEqual(25);
  expect((await double.liveState()).seqFaults).toBe(0);
  const sent = (await double.log({ t: "live.audio", dir: "in" })).slice(0, 25).map((entry) => entry.frame);
  expect(sent.map((frame) => frame?.seq)).toEqual([...Array(25).keys()]);
  for (const frame of sent) expect(frame).toMatchObject({ capture_samples: 320 });

  await double.live("reply", { samples: 4800, chunkSamples: 2400 });
  const played = await double.waitFor({ t: "live.played", dir: "in", timeoutMs: 20_000 });
  expect(played.frame).toMatchObject({ generation_epoch: 1, response_id: "resp-1" });
  expect(await page.evaluate(() => window.__liveCall.callState().error)).toBe("");

  await page.evaluate(() => window.__liveCall.hangUp());
  await double.waitFor({ t: "live.stop", dir: "in" });
});
