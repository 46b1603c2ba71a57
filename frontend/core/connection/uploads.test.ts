import { describe, expect, it } from "vitest";
import { createMemoryPlatformPorts, setPlatformPorts } from "../platformPorts";
import { flush } from "./testing/fake_socket";
import { UPLOAD_UNCONFIRMED_BYTES, UploadRegistry, uploadLargeFile, type UploadHost } from "./uploads";
import type { Frame } from "./types";

describe("an upload's pace", () => {
  it("keeps at most two windows the agent has not confirmed reading, whatever the socket says it still holds", async () => {
    const size = 3 * UPLOAD_UNCONFIRMED_BYTES + 1000;
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    await ports.files.writeChunk("/tmp/huge.bin", 0, new Uint8Array(size), true);

    const written: Frame[] = [];
    const confirmations: (() => void)[] = [];
    const uploads = new UploadRegistry();
    // A socket that takes every frame at once and never reports anything
    // buffered, as the engine's does while its network process holds them.
    const host: UploadHost = {
      uploads,
      send: (frame) => void written.push(frame),
      sendBulk: async (frame) => void written.push(frame),
      bufferedAmount: () => 0,
      farEndRead: () => new Promise((resolve) => confirmations.push(resolve)),
      socketOpen: () => true,
      waitForLiveEnd: async () => undefined,
      releaseIdleGrace: () => undefined,
    };
    const chunks = () => written.filter((frame) => frame.t === "upload_chunk").length;
    const upload = uploadLargeFile(host, "/tmp/huge.bin", "huge.bin", "application/octet-stream", size);
    await flush(10);
    uploads.ready(written[0]!.id as string);

    // Sixteen chunks make a window; the third waits for the first's confirmation.
    await flush(200);
    expect([chunks(), confirmations.length]).toEqual([32, 1]);
    confirmations[0]!();
    await flush(200);
    expect([chunks(), confirmations.length]).toEqual([48, 2]);
    confirmations[1]!();
    await flush(200);
    expect(chunks()).toBe(49);
    expect(written.at(-1)?.t).toBe("upload_end");
    uploads.complete(written[0]!.id as string);
    await expect(upload).resolves.toBe(written[0]!.id);
  });
});
