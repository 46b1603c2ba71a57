// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memorySettingsStorage } from "../../testing/mainWindowFixture";
import { useDesktopSettings, type SettingsControl, type SettingsHooks } from "./useDesktopSettings";

afterEach(cleanup);

function mount(storage: ReturnType<typeof memorySettingsStorage>, hooks: SettingsHooks) {
  const seen: { control?: SettingsControl; theme?: string; enterToSend?: boolean } = {};
  function Probe() {
    const [settings, control] = useDesktopSettings(storage, hooks);
    seen.control = control;
    seen.theme = settings.theme;
    seen.enterToSend = settings.enterToSend;
    return null;
  }
  render(<Probe />);
  return seen;
}

describe("useDesktopSettings", () => {
  it("keeps two changes made in one turn and stores the merged record", () => {
    const storage = memorySettingsStorage({ font: "onest" });
    const seen = mount(storage, { report: vi.fn(), lockEnabled: vi.fn() });
    act(() => {
      seen.control!.update({ theme: "light" });
      seen.control!.update({ enterToSend: false });
    });
    expect([seen.theme, seen.enterToSend]).toEqual(["light", false]);
    expect(JSON.parse(storage.items.get("desktop.settings")!)).toMatchObject({ font: "onest", theme: "light", enterToSend: false });
  });

  it("a failed save changes nothing, is reported and thrown again", () => {
    const storage = memorySettingsStorage();
    const hooks = { report: vi.fn(), lockEnabled: vi.fn() };
    const seen = mount(storage, hooks);
    storage.setItem = () => {
      throw new Error("quota");
    };
    expect(() => act(() => seen.control!.update({ theme: "light", appLockEnabled: true }))).toThrow("quota");
    expect(hooks.report).toHaveBeenCalledWith(new Error("quota"));
    expect(seen.theme).toBe("warm-dark");
    expect(seen.control!.read().appLockEnabled).toBe(false);
    expect(hooks.lockEnabled).not.toHaveBeenCalled();
  });

  it("tells when a change switches the lock on, and only then", () => {
    const hooks = { report: vi.fn(), lockEnabled: vi.fn() };
    const seen = mount(memorySettingsStorage(), hooks);
    act(() => seen.control!.update({ appLockTimeoutMin: 15 }));
    act(() => seen.control!.update({ appLockEnabled: true }));
    act(() => seen.control!.update({ appLockEnabled: true }));
    expect(hooks.lockEnabled).toHaveBeenCalledTimes(1);
  });
});
