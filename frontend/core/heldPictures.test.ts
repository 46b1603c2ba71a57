import { beforeEach, describe, expect, it, vi } from "vitest";
import { AgentPool } from "./agentPool";
import { writeHeldPicture } from "./agentMedia";
import { readFileBytes } from "./archiveTransfers";
import { AgentStore } from "./agentStore";
import { bytesToBase64 } from "./base64";
import { HeldPictures } from "./heldPictures";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "./platformPorts";
import { persistAgentMedia } from "./poolReducer";
import { FakeSocket, TEST_DEVICE_KEY as KEY } from "./testing/fakePoolSocket";

const NOW = 1_700_000_000_000;
// Each picture's data address is a little over 1,000 characters: the budget holds two of them.
const PICTURE_BYTES = 750;
const BUDGET_CHARS = 2_100;

let clock: number;
let pool: AgentPool;

function pictureBytes(n: number): Uint8Array {
  return Uint8Array.from({ length: PICTURE_BYTES }, (_, i) => (i * 7 + n) % 256);
}

async function bootedPool(ids: string[], held = new HeldPictures(writeHeldPicture, BUDGET_CHARS)): Promise<void> {
  const store = new AgentStore();
  for (const id of ids) {
    await store.upsertPairedAgent({ deviceId: id, deviceKey: KEY, server: `wss://relay.example/ws?room=dev-${id}`, e2e: true }, false);
  }
  pool = new AgentPool({
    store,
    createSocket: (connectionStore) => new FakeSocket(connectionStore),
    now: () => clock,
    persistMedia: (deviceId, event) => persistAgentMedia(deviceId, event, clock),
    heldPictures: held,
  });
  await pool.boot("x");
}

async function agentSendsPicture(deviceId: string, n: number): Promise<void> {
  clock += 1_000;
  const frame = { t: "image", id: `pic-${n}`, attachment_id: `att-${n}`, name: `снимок ${n}.png`, mime: "image/png", data_b64: bytesToBase64(pictureBytes(n)) };
  (pool.getSocket(deviceId) as FakeSocket).emit({ type: "image", frame });
  await vi.waitFor(() => expect(pool.getSlot(deviceId)!.state.messages.some((m) => m.id === `pic-${n}`)).toBe(true));
}

function pictureOf(n: number) {
  for (const slot of pool.slots.values()) {
    const message = slot.state.messages.find((m) => m.id === `pic-${n}`);
    if (message) return message;
  }
  throw new Error(`no picture ${n}`);
}

beforeEach(() => {
  setPlatformPorts(createMemoryPlatformPorts());
  clock = NOW;
});

describe("pictures held in memory", () => {
  it("keeps the newest within the budget and moves the older ones, of every agent, to files holding the same bytes", async () => {
    await bootedPool(["a", "b"]);
    for (let n = 1; n <= 5; n++) await agentSendsPicture(n % 2 === 0 ? "b" : "a", n);
    await vi.waitFor(() => expect(pictureOf(3).imageUri?.startsWith("data:")).toBe(false));

    expect([4, 5].map((n) => pictureOf(n).imageUri?.slice(0, 22))).toEqual(["data:image/png;base64,", "data:image/png;base64,"]);
    expect([1, 2, 3].map((n) => pictureOf(n).imageUri)).toEqual([
      "zun-agents/a/zun-files/att-1-%D1%81%D0%BD%D0%B8%D0%BC%D0%BE%D0%BA%201.png",
      "zun-agents/b/zun-files/att-2-%D1%81%D0%BD%D0%B8%D0%BC%D0%BE%D0%BA%202.png",
      "zun-agents/a/zun-files/att-3-%D1%81%D0%BD%D0%B8%D0%BC%D0%BE%D0%BA%203.png",
    ]);
    for (const n of [1, 2, 3]) {
      const moved = pictureOf(n);
      expect(moved.attachments?.[0]?.uri).toBe(moved.imageUri);
      expect(await readFileBytes(moved.imageUri!)).toEqual(pictureBytes(n));
    }
  });

  it("moves a picture whose message the conversation replaced with a copy while its file was written", async () => {
    let release = (): void => {};
    const written = new Promise<void>((resolve) => (release = resolve));
    await bootedPool(["a"], new HeldPictures(async (...args) => (await written, writeHeldPicture(...args)), BUDGET_CHARS));
    for (let n = 1; n <= 3; n++) await agentSendsPicture("a", n);
    const slot = pool.getSlot("a")!;
    slot.state.messages = slot.state.messages.map((message) => ({ ...message }));
    release();
    await vi.waitFor(() => expect(pictureOf(1).imageUri).toMatch(/^zun-agents\/a\/zun-files\/att-1-/));
    expect(await readFileBytes(pictureOf(1).imageUri!)).toEqual(pictureBytes(1));
  });

  it("keeps a picture in memory, and says so once, when its file cannot be written", async () => {
    await bootedPool(["a"]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(platformPorts.files, "writeChunk").mockRejectedValue(new Error("disk full"));
    for (let n = 1; n <= 4; n++) await agentSendsPicture("a", n);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(2));
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect([1, 2, 3, 4].map((n) => pictureOf(n).imageUri?.startsWith("data:image/png;base64,"))).toEqual([true, true, true, true]);
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });

  it("writes one picture at a time, oldest first, until every one past the budget is on disk", async () => {
    let writing = 0;
    let most = 0;
    const order: string[] = [];
    const oneAtATime = new HeldPictures(async (deviceId, message, base64) => {
      most = Math.max(most, ++writing);
      order.push(message.id);
      await new Promise((resolve) => setTimeout(resolve, 5));
      writing--;
      return writeHeldPicture(deviceId, message, base64);
    }, BUDGET_CHARS);
    await bootedPool(["a"], oneAtATime);
    // A run of pictures faster than their files are written.
    await Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map((n) => agentSendsPicture("a", n)));
    await vi.waitFor(() => expect([1, 2, 3, 4, 5, 6].every((n) => !pictureOf(n).imageUri!.startsWith("data:"))).toBe(true));
    expect(most).toBe(1);
    expect(order).toEqual(["pic-1", "pic-2", "pic-3", "pic-4", "pic-5", "pic-6"]);
    expect([7, 8].map((n) => pictureOf(n).imageUri!.startsWith("data:"))).toEqual([true, true]);
  });
});
