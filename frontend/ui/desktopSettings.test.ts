import { describe, expect, it } from "vitest";
import { parseDesktopPairingInput } from "../core";
import { DEFAULT_DESKTOP_SETTINGS, checkPairingDeepLink, loadDesktopSettings, saveDesktopSettings, type SettingsStorage } from "./desktopSettings";

function storageWith(stored: string | null): SettingsStorage & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  if (stored !== null) entries.set("desktop.settings", stored);
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => {
      entries.set(key, value);
    },
  };
}

describe("loadDesktopSettings", () => {
  it.each<[string, string | null]>([
    ["nothing stored", null],
    ["text that is not JSON", "{theme:"],
    ["null", "null"],
    ["an array", '["light"]'],
    ["a number", "5"],
  ])("answers the defaults for %s", (_name, stored) => {
    const settings = loadDesktopSettings(storageWith(stored));
    expect(settings).toEqual(DEFAULT_DESKTOP_SETTINGS);
    expect(settings).not.toHaveProperty("appLockPinHash");
    expect(settings).not.toBe(DEFAULT_DESKTOP_SETTINGS);
  });

  it("lays stored members over the defaults", () => {
    expect(loadDesktopSettings(storageWith('{"theme":"light"}'))).toEqual({ ...DEFAULT_DESKTOP_SETTINGS, theme: "light" });
  });

  it("answers the defaults when reading itself fails", () => {
    const broken: SettingsStorage = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {},
    };
    expect(loadDesktopSettings(broken)).toEqual(DEFAULT_DESKTOP_SETTINGS);
  });
});

describe("saveDesktopSettings", () => {
  it("keeps members unknown to the defaults through a load and the next save", () => {
    const storage = storageWith('{"appLockPinHash":"v1:aa:bb","futureOption":{"x":1}}');
    const settings = loadDesktopSettings(storage);
    saveDesktopSettings({ ...settings, enterToSend: false }, storage);
    expect(JSON.parse(storage.entries.get("desktop.settings") ?? "")).toEqual({
      ...DEFAULT_DESKTOP_SETTINGS,
      enterToSend: false,
      appLockPinHash: "v1:aa:bb",
      futureOption: { x: 1 },
    });
  });

  it("lets a storage failure reach the caller", () => {
    const full: SettingsStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(() => saveDesktopSettings({ ...DEFAULT_DESKTOP_SETTINGS }, full)).toThrow("QuotaExceededError");
  });
});

describe("checkPairingDeepLink", () => {
  const pairLink = "zun://pair?relay=wss://r.example/ws&ticket=ABCDEFGH";
  const connectLink = "zun://connect?server=wss%3A%2F%2Fagent.example%2Fws&ticket=ABCDEFGH";

  it.each([pairLink, connectLink])("accepts %s with the parser's target", (link) => {
    expect(checkPairingDeepLink(link)).toEqual({ ok: true, target: parseDesktopPairingInput(link) });
  });

  it.each([
    ["a path before the query mark", "zun://pair/x?relay=wss://r.example/ws&ticket=ABCDEFGH"],
    ["a leading space", ` ${pairLink}`],
    ["an upper-case scheme", "ZUN://pair?relay=wss://r.example/ws&ticket=ABCDEFGH"],
    ["another host", "zun://desk-login?relay=wss://r.example/ws&ticket=ABCDEFGH"],
    ["a link the parser refuses", "zun://connect?ticket=ABCDEFGH"],
    ["a bare ticket", "ABCDEFGH"],
  ])("refuses %s", (_name, link) => {
    expect(checkPairingDeepLink(link)).toEqual({ ok: false });
  });
});
