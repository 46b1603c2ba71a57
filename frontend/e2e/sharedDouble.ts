import { test } from "@playwright/test";
import { type AgentDouble, startAgentDouble } from "../../tools/agent-double/client.js";

/** One agent double with one relay for every test of the file, started before the first and stopped after the last. */
export function sharedAgentDouble(): () => AgentDouble {
  let double: AgentDouble | undefined;
  test.beforeAll(async () => {
    double = await startAgentDouble({ relays: 1 });
  });
  test.afterAll(async () => {
    await double?.stop();
  });
  return () => {
    if (!double) throw new Error("the agent double has not started");
    return double;
  };
}
