// @vitest-environment happy-dom
import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "../../core/index";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "../../core/platformPorts";
import type { Artifact } from "../inspector/artifacts";
import { MessageAttachments } from "./MessageAttachments";
import { windowPixels } from "./pictureLedger";
import type { Thumbnail } from "./pictureThumbnail";
import { base64ToBytes } from "../../core/base64";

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
  await platformPorts.files.writeChunk(`${folder}large.png`, 0, base64ToBytes(LARGE_PNG), true);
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

describe("a picture its conversation writes to a file while its bubble shows it", () => {
  const held = `data:image/png;base64,${LARGE_PNG}`;
  const picture = (source: { previewUrl: string } | { localPath: string }) => ({ ...largePicture("moved"), localPath: undefined, ...source });
  // What the bubble's record names next, and whether the bubble reads and draws it again.
  const cases: [string, { previewUrl: string } | { localPath: string }, boolean][] = [
    ["the file written from the held picture is not read back", { localPath: `${folder}large.png` }, false],
    ["another picture's data address is read and drawn", { previewUrl: `data:image/png;base64,${LARGE_PNG}AA` }, true],
  ];
  it.each(cases)("%s", async (_name, next, readAgain) => {
    const reads = vi.spyOn(platformPorts.files, "readChunk");
    const view = render(<MessageAttachments createdAt={0} attachments={[picture({ previewUrl: held })]} />);
    await waitFor(() => expect(decodes).toHaveLength(1));
    decodes[0]!({ address: "blob:zun-app://app/small", pixels: 100 });
    await waitFor(() => expect(view.container.querySelector("img")?.getAttribute("src")).toBe("blob:zun-app://app/small"));
    view.rerender(<MessageAttachments createdAt={0} attachments={[picture(next)]} />);
    // Another picture is read and drawn in turn behind the page's other picture steps, later on a busy machine.
    if (readAgain) await waitFor(() => expect(decodes).toHaveLength(2));
    await settled();
    expect(decodes).toHaveLength(readAgain ? 2 : 1);
    if (!readAgain) {
      expect(reads).not.toHaveBeenCalled();
      expect(view.container.querySelector("img")?.getAttribute("src")).toBe("blob:zun-app://app/small");
    }
    view.unmount();
    for (const settle of decodes.slice(1)) settle({ address: "blob:zun-app://app/other", pixels: 100 });
    await waitFor(() => expect(windowPixels.held).toBe(0));
  });
});

// An animation's headers alone: a canvas, then `frames` frame headers on it.
const u16le = (n: number) => [n & 0xff, n >> 8];
const u32be = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const pngChunk = (kind: string, body: number[]) => [...u32be(body.length), ...ascii(kind), ...body, 0, 0, 0, 0];
function animatedPng(side: number, frames: number): Uint8Array {
  const fctl = pngChunk("fcTL", [...u32be(0), ...u32be(side), ...u32be(side), ...u32be(0), ...u32be(0), 0, 1, 0, 10, 0, 0]);
  const header = pngChunk("IHDR", [...u32be(side), ...u32be(side), 8, 2, 0, 0, 0]);
  return Uint8Array.from([0x89, ...ascii("PNG\r\n\x1a\n"), ...header, ...Array.from({ length: frames }, () => fctl).flat(), ...pngChunk("IEND", [])]);
}
function animatedGif(width: number, height: number, frames: number): Uint8Array {
  const screen = [...ascii("GIF89a"), ...u16le(width), ...u16le(height), 0x80, 0, 0, ...new Array(6).fill(0)];
  const frame = [0x2c, 0, 0, 0, 0, ...u16le(width), ...u16le(height), 0, 2, 2, 0x4c, 0x01, 0];
  return Uint8Array.from([...screen, ...Array.from({ length: frames }, () => frame).flat(), 0x3b]);
}

describe("an animation in the stream", () => {
  // Name, file, pixels of one frame, whether opening it plays the animation.
  const cases: [string, Uint8Array, string, number, boolean][] = [
    ["200 frames of 1,000 × 1,000, past the budget together", animatedPng(1_000, 200), "image/png", 1_000_000, false],
    ["60 frames of 240 × 180, smaller than a thumbnail", animatedGif(240, 180, 60), "image/gif", 43_200, true],
  ];
  it.each(cases)("%s: is drawn still from one frame's pixels", async (_name, file, mime, framePixels, plays) => {
    const previewUrl = `data:${mime};base64,${bytesToBase64(file)}`;
    const opened: string[] = [];
    const onInspectArtifact = (artifact: Artifact) => opened.push(artifact.content);
    const picture = { id: "anim", kind: "image" as const, name: "anim", mime, sizeBytes: file.length, fromAgent: true, previewUrl };
    const view = render(<MessageAttachments createdAt={0} attachments={[picture]} onInspectArtifact={onInspectArtifact} />);
    await waitFor(() => expect(decodes).toHaveLength(1));
    expect(windowPixels.held).toBe(framePixels);
    decodes[0]!({ address: "blob:zun-app://app/still", pixels: 100 });
    const button = await view.findByRole("button");
    expect(button.querySelector("img")?.getAttribute("src")).toBe("blob:zun-app://app/still");
    expect(windowPixels.held).toBe(100);
    button.click();
    expect(opened).toEqual([plays ? previewUrl : "blob:zun-app://app/still"]);
    expect(button.textContent).toContain(plays ? "анимация, первый кадр" : "анимация слишком велика");
    view.unmount();
    await waitFor(() => expect(windowPixels.held).toBe(0));
  });
});
