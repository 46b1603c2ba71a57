// @vitest-environment happy-dom
import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "../../core/platformPorts";
import { MessageAttachments } from "./MessageAttachments";
import { windowPixels } from "./pictureLedger";
import type { Thumbnail } from "./pictureThumbnail";

// The decodes of large pictures, settled by the test when it chooses.
const decodes = vi.hoisted(() => [] as ((thumbnail: Thumbnail) => void)[]);
vi.mock("./pictureThumbnail", async (actual) => ({
  ...(await actual<typeof import("./pictureThumbnail")>()),
  drawThumbnail: () => new Promise<Thumbnail>((resolve) => decodes.push(resolve)),
}));

const folder = "zun-agents/d/zun-files/";
// The header of a 4000 × 4000 PNG: 16 million pixels while decoded, drawn as a thumbnail.
const LARGE_PNG = "iVBORw0KGgoAAAANSUhEUgAAD6AAAA+gAQAAAADGBN6v";

beforeEach(async () => {
  decodes.length = 0;
  setPlatformPorts(createMemoryPlatformPorts());
  await platformPorts.files.writeChunk(`${folder}large.png`, 0, LARGE_PNG, true);
});

afterEach(cleanup);

// The page's pending effects and promises have run.
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));

const largePicture = (id: string) => ({
  id,
  kind: "image" as const,
  name: `${id}.png`,
  mime: "image/png",
  sizeBytes: 0,
  fromAgent: true,
  localPath: `${folder}large.png`,
});

describe("a large picture's decode and the window's ledger", () => {
  it("keeps the whole picture's pixels claimed until its decode ends, even when its bubble scrolled away meanwhile", async () => {
    const { unmount } = render(<MessageAttachments createdAt={0} attachments={[largePicture("far")]} />);
    await waitFor(() => expect(decodes).toHaveLength(1));
    expect(windowPixels.held).toBe(16_000_000);
    // Scrolled out mid-decode: the engine still holds the decoded picture.
    unmount();
    await settled();
    expect(windowPixels.held).toBe(16_000_000);
    // So a bubble that comes back waits for room instead of decoding beside it.
    const again = render(<MessageAttachments createdAt={0} attachments={[largePicture("back")]} />);
    const third = render(<MessageAttachments createdAt={0} attachments={[largePicture("third")]} />);
    const fourth = render(<MessageAttachments createdAt={0} attachments={[largePicture("fourth")]} />);
    await waitFor(() => expect(decodes).toHaveLength(3));
    await settled();
    expect(decodes).toHaveLength(3);
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    decodes[0]!({ address: "blob:zun-app://app/far", pixels: 180 * 180 });
    // The gone bubble's pixels and address go back once its decode ends; the waiting one is served.
    await waitFor(() => expect(decodes).toHaveLength(4));
    expect(revoked).toHaveBeenCalledWith("blob:zun-app://app/far");
    for (const view of [again, third, fourth]) view.unmount();
    for (const settle of decodes.slice(1)) settle({ address: "blob:zun-app://app/other", pixels: 180 * 180 });
    await waitFor(() => expect(windowPixels.held).toBe(0));
  });
});
