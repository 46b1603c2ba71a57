// The agent's side of the integration test of a call on the native audio
// engine: starts the agent double, pairs a device in advance and prints
// "AGENT <record>" (URL-encoded JSON) for the page; then takes the call: waits
// for the microphone's frames, sends a spoken reply and waits for the page to
// acknowledge it and hang up. Prints "RESULT <json>" and stops the double.
import { startAgentDouble } from "../../tools/agent-double/client.js";

const FRAMES = 25;
const double = await startAgentDouble({ relays: 1 });
let result;
try {
  const device = await double.addDevice();
  console.log(`AGENT ${encodeURIComponent(JSON.stringify({ ...device, server: double.info.direct }))}`);
  const start = await double.waitFor({ t: "live.start", dir: "in", timeoutMs: 30_000 });
  const deadline = Date.now() + 20_000;
  while ((await double.liveState()).audioFrames < FRAMES && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const audio = (await double.log({ t: "live.audio", dir: "in" })).slice(0, FRAMES).map((entry) => entry.frame);
  const { seqFaults } = await double.liveState();
  await double.live("reply", { samples: 4800, chunkSamples: 2400 });
  const played = await double.waitFor({ t: "live.played", dir: "in", timeoutMs: 20_000 });
  const stop = await double.waitFor({ t: "live.stop", dir: "in", timeoutMs: 30_000 });
  result = {
    start: start.frame,
    seqs: audio.map((frame) => frame.seq),
    captureSamples: [...new Set(audio.map((frame) => frame.capture_samples))],
    seqFaults,
    played: played.frame,
    stopReason: stop.frame?.reason ?? null,
  };
} catch (error) {
  // What the agent saw of its connections, so a failure explains itself.
  const connections = await double.connections().catch(() => null);
  const events = await double.log({}).then((all) => all.filter((e) => e.t !== "live.audio").map((e) => ({ seq: e.seq, dir: e.dir, t: e.t, frame: e.t === "welcome" ? "…" : e.frame, error: e.error, text: e.text }))).catch(() => null);
  result = { error: String(error), connections, events };
} finally {
  await double.stop();
}
console.log(`RESULT ${JSON.stringify(result)}`);
