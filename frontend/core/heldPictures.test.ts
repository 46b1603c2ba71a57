import { beforeEach, describe, expect, it, vi } from "vitest";
import { AgentPool } from "./agentPool";
import { writeHeldPicture } from "./agentMedia";
import { readFileBytes } from "./archiveTransfers";
import { AgentStore } from "./agentStore";
import { bytesToBase64 } from "./base64";
import type { ChatMessage } from "./chatMessage";
import { HeldPictures } from "./heldPictures";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "./platformPorts";
import { persistAgentMedia } from "./poolReducer";
import { FakeSocket, TEST_DEVICE_KEY as KEY } from "./testing/fakePoolSocket";

const NOW = 1_700_000_000_000;
// Each picture's data address is a little over 1,000 characters: the budget holds two of them.
const PICTURE_BYTES = 750;
const BUDGET_CHARS = 2_100;
// What pictures waiting for their files may hold beyond it: two of them, the one being written included.
const WAITING_CHARS = 2_100;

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

async function agentSendsPicture(deviceId: string, n: number, archived = false): Promise<void> {
  clock += 1_000;
  const frame = {
    t: "image",
    id: `pic-${n}`,
    attachment_id: `att-${n}`,
    name: `снимок ${n}.png`,
    mime: "image/png",
    data_b64: bytesToBase64(pictureBytes(n)),
    ...(archived ? { archived: true } : {}),
  };
  (pool.getSocket(deviceId) as FakeSocket).emit({ type: "image", frame });
  await vi.waitFor(() => expect(pool.getSlot(deviceId)!.state.messages.some((m) => m.id === `pic-${n}`)).toBe(true));
}

/** Characters of data addresses the conversations hold. */
function heldChars(): number {
  let chars = 0;
  for (const slot of pool.slots.values()) {
    for (const message of slot.state.messages) if (message.imageUri?.startsWith("data:")) chars += message.imageUri.length;
  }
  return chars;
}

/** A writer that writes nothing until `release` is called: files far slower than the pictures. */
function stalledWriter(): { writer: HeldPictures; release: () => void } {
  let release = (): void => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  const writer = new HeldPictures(async (...args) => (await released, writeHeldPicture(...args)), BUDGET_CHARS, WAITING_CHARS);
  return { writer, release };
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

  it("writes no picture its conversation let go while the write waited for its turn", async () => {
    const write = vi.fn(async () => "/written");
    const held = new HeldPictures(write, 0);
    const conversation = {
      deviceId: "a",
      state: { messages: [{ id: "pic", role: "assistant", kind: "image", content: "", createdAt: "", ts: NOW, imageUri: "data:image/png;base64,AAAA" }] as ChatMessage[] },
    };
    held.settle([conversation], () => {});
    conversation.state.messages = [];
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(write).not.toHaveBeenCalled();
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

  it("holds no more than its budget and the share of those waiting when files are written slower than pictures come, letting go of the oldest the agent keeps", async () => {
    const { writer, release } = stalledWriter();
    await bootedPool(["a", "b"], writer);
    for (let n = 1; n <= 12; n++) {
      await agentSendsPicture(n % 2 === 0 ? "b" : "a", n, true);
      expect(heldChars()).toBeLessThanOrEqual(BUDGET_CHARS + WAITING_CHARS);
    }
    // The newest two in the budget, the oldest being written and the newest one behind it waiting.
    const held = (n: number) => pictureOf(n).imageUri?.startsWith("data:") === true;
    expect([1, 10, 11, 12].map(held)).toEqual([true, true, true, true]);
    // The others name the agent's archived file alone, which the stream fetches again when shown.
    for (const n of [2, 3, 4, 5, 6, 7, 8, 9]) {
      const picture = pictureOf(n);
      expect(picture.imageUri).toBeUndefined();
      expect(picture.attachments).toEqual([expect.objectContaining({ id: `att-${n}`, archived: true, size: PICTURE_BYTES })]);
      expect(picture.attachments?.[0]?.uri).toBeUndefined();
    }

    release();
    await vi.waitFor(() => expect([1, 10].map((n) => pictureOf(n).imageUri)).toEqual([expect.stringMatching(/att-1-/), expect.stringMatching(/att-10-/)]));
    for (const n of [1, 10]) expect(await readFileBytes(pictureOf(n).imageUri!)).toEqual(pictureBytes(n));
    expect([11, 12].map(held)).toEqual([true, true]);
  });

  it("keeps a picture the agent does not keep until its file is written, however long that takes", async () => {
    const { writer, release } = stalledWriter();
    await bootedPool(["a"], writer);
    for (let n = 1; n <= 6; n++) await agentSendsPicture("a", n, n !== 2);
    // Picture 2 exists nowhere else: it waits past the share, and the archived ones beside it go.
    expect([1, 2, 3, 4, 5, 6].map((n) => pictureOf(n).imageUri?.startsWith("data:") === true)).toEqual([true, true, false, true, true, true]);
    release();
    await vi.waitFor(() => expect(pictureOf(2).imageUri).toMatch(/^zun-agents\/a\/zun-files\/att-2-/));
    expect(await readFileBytes(pictureOf(2).imageUri!)).toEqual(pictureBytes(2));
  });
});
