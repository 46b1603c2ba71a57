import { describe, expect, it } from "vitest";
import { ConnectionThread, type ThreadWorker } from "./connectionThread";

function recordingWorker() {
  const posted: Array<{ message: unknown; transfer: number }> = [];
  const worker: ThreadWorker = {
    postMessage: (message, transfer) => posted.push({ message, transfer: transfer?.length ?? 0 }),
    addEventListener: () => undefined,
    terminate: () => undefined,
  };
  return { posted, thread: new ConnectionThread(() => worker) };
}

describe("the connection thread", () => {
  it("takes what is posted soon within one task in one message, in order, and what is posted at once after it", async () => {
    const { posted, thread } = recordingWorker();
    thread.postSoon({ kind: "a" });
    thread.postSoon({ kind: "b" });
    expect(posted).toEqual([]);
    await Promise.resolve();
    expect(posted).toEqual([{ message: { kind: "batch", requests: [{ kind: "a" }, { kind: "b" }] }, transfer: 0 }]);

    thread.postSoon({ kind: "c" });
    thread.post({ kind: "lends" }, [new ArrayBuffer(8)]);
    thread.postSoon({ kind: "d" });
    await Promise.resolve();
    expect(posted.slice(1)).toEqual([
      { message: { kind: "c" }, transfer: 0 },
      { message: { kind: "lends" }, transfer: 1 },
      { message: { kind: "d" }, transfer: 0 },
    ]);
  });

  it("posts nothing that was waiting once it has stopped", async () => {
    const { posted, thread } = recordingWorker();
    thread.postSoon({ kind: "a" });
    thread.stop("ended");
    await Promise.resolve();
    expect(posted).toEqual([]);
    expect(thread.postSoon({ kind: "b" })).toBe(false);
  });
});
