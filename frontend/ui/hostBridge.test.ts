// @vitest-environment happy-dom
import { keyHint } from "./components/keyHint";
import { afterEach, describe, expect, it, vi } from "vitest";
import { captureScreenshot, copyToClipboard, isDesktopShell, safeInvoke, safeListen, updateTrayStatus } from "./hostBridge";
import { hostInvoke } from "./hostIpc";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { windowKind } from "./windowKind";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("outside the shell", () => {
  it("answers fallbacks without calling or warning", async () => {
    const warn = vi.spyOn(console, "warn");
    expect(isDesktopShell()).toBe(false);
    expect(await safeInvoke("anything", { a: 1 }, "fallback")).toBe("fallback");
    expect(await safeInvoke("anything")).toBeUndefined();
    const off = safeListen("zun://deep-link", () => {});
    off();
    await updateTrayStatus({ onlineCount: 0, totalCount: 0, unreadCount: 0, pendingApprovals: 0, liveCallActive: false });
    expect(await captureScreenshot("region")).toMatchObject({ ok: false, cancelled: false, error: expect.stringContaining(keyHint("V")) });
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("inside the shell", () => {
  it("answers the command's result, or warns once and answers the fallback", async () => {
    const shell = installFakeShell({ answers: { ok_cmd: { result: { value: 7 } }, bad_cmd: { error: "boom" } } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(isDesktopShell()).toBe(true);
    expect(await safeInvoke("ok_cmd", { x: 1 }, null)).toEqual({ value: 7 });
    expect(await safeInvoke("bad_cmd", {}, "fb")).toBe("fb");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.join(" ")).toBe('[Zun] [hostBridge] invoke("bad_cmd") failed: boom');
    expect(shell.calls).toEqual([
      { command: "ok_cmd", args: { x: 1 } },
      { command: "bad_cmd", args: {} },
    ]);
  });

  it("keeps screen calls in order with raw calls made around them", () => {
    const shell = installFakeShell({ answers: { a: { result: 1 }, b: { result: 2 }, c: { result: 3 } } });
    void hostInvoke("a");
    void safeInvoke("b", {}, null);
    void hostInvoke("c");
    expect(shell.calls.map((call) => call.command)).toEqual(["a", "b", "c"]);
  });

  it("delivers payloads until unsubscribed", async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const off = safeListen<string>("zun://deep-link", (payload) => seen.push(payload));
    await flush();
    shell.emit("zun://deep-link", "zun://pair?x");
    off();
    off();
    shell.emit("zun://deep-link", "late");
    expect(seen).toEqual(["zun://pair?x"]);
    expect(shell.listenerCount("zun://deep-link")).toBe(0);
  });

  it("removes a subscription that completes after an early unsubscribe", async () => {
    const shell = installFakeShell();
    const handler = vi.fn();
    const off = safeListen("zun://audio-rendered", handler);
    off();
    await flush();
    shell.emit("zun://audio-rendered", { chunkId: "c" });
    expect(handler).not.toHaveBeenCalled();
    expect(shell.listenerCount("zun://audio-rendered")).toBe(0);
    expect(shell.calls.map((call) => call.command)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
  });

  it("warns when a subscription fails", async () => {
    installFakeShell({ failingEvents: ["zun://x"] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    safeListen("zun://x", () => {});
    await flush();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.join(" ")).toBe('[Zun] [hostBridge] listen("zun://x") failed: listen to zun://x refused');
  });

  it.each([
    ["the record as it is", { result: { ok: false, cancelled: true } }, { ok: false, cancelled: true }],
    ["a failed command", { error: "x" }, { ok: false, error: "Команда capture_screenshot недоступна" }],
    ["no answer", { result: null }, { ok: false, error: "Не удалось сделать скриншот" }],
  ])("captureScreenshot answers %s", async (_name, answer, expected) => {
    const shell = installFakeShell({ answers: { capture_screenshot: answer } });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await captureScreenshot("region")).toEqual(expected);
    expect(shell.calls).toEqual([{ command: "capture_screenshot", args: { mode: "region" } }]);
  });

  it("sends the tray summary and only warns on failure", async () => {
    const shell = installFakeShell({ answers: { update_tray_status: { error: "no tray" } } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await updateTrayStatus({ onlineCount: 1, totalCount: 2, unreadCount: 3, pendingApprovals: 1, liveCallActive: true });
    expect(shell.calls).toEqual([{ command: "update_tray_status", args: { summary: { onlineCount: 1, totalCount: 2, unreadCount: 3, pendingApprovals: 1, liveCallActive: true } } }]);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("copyToClipboard", () => {
  it("uses the clipboard writer when it works", async () => {
    const writeText = vi.fn(async () => {});
    vi.spyOn(navigator, "clipboard", "get").mockReturnValue({ writeText } as unknown as Clipboard);
    expect(await copyToClipboard("hi")).toBe(true);
    expect(writeText).toHaveBeenCalledWith("hi");
  });

  it("falls back to a hidden text area, and answers false when that fails too", async () => {
    vi.spyOn(navigator, "clipboard", "get").mockReturnValue(undefined as unknown as Clipboard);
    let copied = "";
    const exec = vi.fn(() => {
      const area = document.querySelector("textarea");
      copied = area?.value ?? "";
      expect(area?.style.left).toBe("-9999px");
      return true;
    });
    Object.defineProperty(document, "execCommand", { value: exec, configurable: true });
    expect(await copyToClipboard("via area")).toBe(true);
    expect(copied).toBe("via area");
    expect(document.querySelector("textarea")).toBeNull();
    Object.defineProperty(document, "execCommand", {
      value: () => {
        throw new Error("unsupported");
      },
      configurable: true,
    });
    expect(await copyToClipboard("x")).toBe(false);
  });
});

describe("windowKind", () => {
  it.each([
    ["?window=quick-launcher", "quick-launcher"],
    ["?window=quick-launcher&agent=a1", "quick-launcher"],
    ["?x=1&window=quick-launcher", "quick-launcher"],
    ["?window=Quick-Launcher", "main"],
    ["?window=main", "main"],
    ["", "main"],
  ])("%j is %s", (query, kind) => {
    expect(windowKind(query)).toBe(kind);
  });
});
