import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { holdDiskFiles, setDiskFileRelease } from "./heldDiskFiles";

describe("files on disk held by the page", () => {
  let letGo: string[];
  beforeEach(() => {
    vi.useFakeTimers();
    letGo = [];
    setDiskFileRelease((path) => letGo.push(path));
  });
  afterEach(() => {
    for (const holder of ["composer", "sending", "outbox"]) holdDiskFiles(holder, []);
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it.each([
    ["taken off the message", [["composer", ["/a", "/b"]], ["composer", ["/b"]]], ["/a"]],
    ["sent, then delivered", [["composer", ["/a"]], ["sending", ["/a"]], ["composer", []], ["outbox", ["/a"]], ["sending", []], ["outbox", []]], ["/a"]],
    ["sent and given back to the composer", [["composer", ["/a"]], ["outbox", ["/a"]], ["composer", []], ["outbox", []], ["composer", ["/a"]]], []],
    ["held twice, let go once", [["composer", ["/a"]], ["outbox", ["/a"]], ["composer", []]], []],
    ["a page's own file and nothing", [["composer", ["page-file:1", undefined]], ["composer", []]], []],
  ] as const)("%s", (_case, steps, expected) => {
    for (const [holder, paths] of steps) holdDiskFiles(holder, paths);
    vi.advanceTimersByTime(5_000);
    expect(letGo).toEqual(expected);
  });

  it("waits a moment before letting go, so a file passed between holders stays", () => {
    holdDiskFiles("composer", ["/a"]);
    holdDiskFiles("composer", []);
    vi.advanceTimersByTime(500);
    holdDiskFiles("outbox", ["/a"]);
    vi.advanceTimersByTime(5_000);
    expect(letGo).toEqual([]);
  });
});
