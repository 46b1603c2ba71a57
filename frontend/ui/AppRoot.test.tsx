// @vitest-environment happy-dom
import { render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "./AppRoot";
import { base64ToBytes } from "../core/base64";

afterEach(() => {
  vi.resetModules();
});

describe("AppRoot", () => {
  it.each([
    ["", "main"],
    ["?window=quick-launcher", "quick-launcher"],
  ])("mounts the root for %j", (query, kind) => {
    const { container } = render(<AppRoot query={query} />);
    expect(container.querySelectorAll("[data-window]")).toHaveLength(1);
    expect(container.querySelector("[data-window]")?.getAttribute("data-window")).toBe(kind);
  });
});

// Each case loads the singletons afresh, which can be slow on a busy machine.
describe("window singletons", { timeout: 30_000 }, () => {
  it("use memory ports outside the shell and open the launcher channel", async () => {
    const singletons = await import("./singletons");
    expect(singletons.inDesktopShell).toBe(false);
    expect(singletons.launcherChannel.name).toBe("zun-desktop-launcher");
    await singletons.appPlatformPorts.files.writeChunk("f", 0, base64ToBytes("eA=="), false);
    expect((await singletons.appPlatformPorts.files.readChunk("f", 0, 1)).dataBase64).toBe("eA==");
    singletons.launcherChannel.close();
    // The first import builds the controller and the whole client core.
  }, 30_000);

  it("use the native commands inside the shell", async () => {
    const { installFakeShell, removeFakeShell } = await import("../testing/fakeShell");
    const shell = installFakeShell({ answers: { keyring_get: { result: "secret" } } });
    try {
      const singletons = await import("./singletons");
      expect(singletons.inDesktopShell).toBe(true);
      expect(await singletons.appPlatformPorts.secureStore.getItem("device")).toBe("secret");
      expect(shell.calls).toEqual([{ command: "keyring_get", args: { service: "zun", key: "device" } }]);
      singletons.launcherChannel.close();
    } finally {
      removeFakeShell();
    }
  }, 30_000);
});
