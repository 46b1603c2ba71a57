import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { holdDiskFiles, setDiskFileKeeper, whileHeld } from "./heldDiskFiles";

describe("files on disk held by the page", () => {
  let calls: string[];
  beforeEach(() => {
    vi.useFakeTimers();
    calls = [];
    setDiskFileKeeper({
      hold: async (path) => {
        calls.push(`hold ${path}`);
      },
      letGo: (path) => calls.push(`let go ${path}`),
    });
  });
  afterEach(() => {
    for (const holder of ["composer", "sending", "outbox", "download", "save"]) void holdDiskFiles(holder, []);
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it.each([
    ["taken off the message", [["composer", ["/a", "/b"]], ["composer", ["/b"]]], ["let go /a"]],
    ["sent, then delivered", [["composer", ["/a"]], ["sending", ["/a"]], ["composer", []], ["outbox", ["/a"]], ["sending", []], ["outbox", []]], ["let go /a"]],
    ["sent and given back to the composer", [["composer", ["/a"]], ["outbox", ["/a"]], ["composer", []], ["outbox", []], ["composer", ["/a"]]], []],
    ["held twice, let go once", [["composer", ["/a"]], ["outbox", ["/a"]], ["composer", []]], []],
    ["a page's own file and nothing", [["composer", ["page-file:1", undefined]], ["composer", []]], []],
    // A file of the page's storage is spared once, from its first holder to its last.
    ["downloaded, then saved", [["download", ["zun-archive/dev/f1"]], ["save", ["zun-archive/dev/f1"]], ["download", []], ["save", []]], ["hold zun-archive/dev/f1", "let go zun-archive/dev/f1"]],
    ["a kept document saved", [["save", ["zun-agents/dev/zun-files/d-a.pdf"]], ["save", []]], ["hold zun-agents/dev/zun-files/d-a.pdf", "let go zun-agents/dev/zun-files/d-a.pdf"]],
    ["any other relative path", [["save", ["webview/localstorage", "zun-agentsX/a"]], ["save", []]], []],
  ] as const)("%s", (_case, steps, expected) => {
    for (const [holder, paths] of steps) void holdDiskFiles(holder, paths);
    vi.advanceTimersByTime(5_000);
    expect(calls).toEqual(expected);
  });

  it("waits a moment before letting go, so a file passed between holders stays", () => {
    void holdDiskFiles("composer", ["/a"]);
    void holdDiskFiles("composer", []);
    vi.advanceTimersByTime(500);
    void holdDiskFiles("outbox", ["/a"]);
    vi.advanceTimersByTime(5_000);
    expect(calls).toEqual([]);
  });

  it("runs a use only once the core spares its file, and lets it go after", async () => {
    let spare!: () => void;
    setDiskFileKeeper({
      hold: (path) => {
        calls.push(`hold ${path}`);
        return new Promise((resolve) => (spare = resolve));
      },
      letGo: (path) => calls.push(`let go ${path}`),
    });
    const used = whileHeld("zun-archive/dev/f2", async () => {
      calls.push("read");
      return 7;
    });
    await Promise.resolve();
    expect(calls).toEqual(["hold zun-archive/dev/f2"]);
    spare();
    await expect(used).resolves.toBe(7);
    vi.advanceTimersByTime(5_000);
    expect(calls).toEqual(["hold zun-archive/dev/f2", "read", "let go zun-archive/dev/f2"]);
  });
});
