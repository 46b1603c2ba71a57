import { expect, it } from "vitest";
import { nextTask } from "./nextTask";

it("resumes in a task of its own: after a task queued before it, and after every continuation queued meanwhile", async () => {
  const order: string[] = [];
  const earlier = new MessageChannel();
  earlier.port1.onmessage = () => {
    order.push("task queued before");
    earlier.port1.close();
  };
  earlier.port2.postMessage(null);
  const resumed = nextTask().then(() => order.push("resumed"));
  void Promise.resolve().then(() => order.push("continuation"));
  await resumed;
  expect(order).toEqual(["continuation", "task queued before", "resumed"]);
});
