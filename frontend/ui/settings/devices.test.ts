import { describe, expect, it } from "vitest";
import type { DeviceEntry } from "../snapshot";
import { checkDeviceRevocation, formatLastSeen, platformLabel, platformShape, sortDevices } from "./devices";

function device(deviceId: string, lastSeenAt: number, more: Partial<DeviceEntry> = {}): DeviceEntry {
  return { deviceId, name: `name-${deviceId}`, isCurrent: false, platform: "unknown", lastSeenAt, pairedAt: 0, ...more };
}

const phone = device("p1", 100, { name: "Pixel", platform: "android" as DeviceEntry["platform"] });
const desk = device("d1", 300, { name: "Рабочий Ноутбук", isCurrent: true });
const tablet = device("T-ABC", 500, { name: "iPad", platform: "ios" as DeviceEntry["platform"] });

describe("sortDevices", () => {
  it.each([
    ["", ["d1", "T-ABC", "p1"]],
    ["   ", ["d1", "T-ABC", "p1"]],
    ["  НОУТ ", ["d1"]],
    ["ANDROID", ["p1"]],
    ["t-abc", ["T-ABC"]],
    ["nothing", []],
  ])("query %j lists %j, the current device first and the rest newest first", (query, ids) => {
    expect(sortDevices([phone, desk, tablet], query).map((entry) => entry.deviceId)).toEqual(ids);
  });

  it("does not reorder the list it was given", () => {
    const given = [phone, desk, tablet];
    sortDevices(given, "");
    expect(given).toEqual([phone, desk, tablet]);
  });
});

describe("checkDeviceRevocation", () => {
  const all = [phone, desk, tablet];

  it("refuses an unknown id, asks for confirmation first and then allows", () => {
    expect(checkDeviceRevocation(all, "missing", true)).toEqual({ allowed: false, reason: "Устройство не найдено" });
    expect(checkDeviceRevocation(all, "p1", false)).toEqual({
      allowed: false,
      needsConfirmation: true,
      reason: "Требуется явное подтверждение отзыва доступа",
      targetDevice: phone,
    });
    expect(checkDeviceRevocation(all, "p1", true)).toEqual({ allowed: true, remainingDevices: [desk, tablet], targetDevice: phone });
  });
});

describe("formatLastSeen", () => {
  const now = Date.UTC(2026, 11, 13, 12, 0, 0);
  const ago = (seconds: number) => now - seconds * 1000;

  it.each([
    ["in the future", now + 90_000, "только что"],
    ["59 s ago", ago(59), "только что"],
    ["60 s ago", ago(60), "1 мин назад"],
    ["59 min 59 s ago", ago(3599), "59 мин назад"],
    ["61 min ago", ago(61 * 60), "1 ч назад"],
    ["23 h 59 min ago", ago(24 * 3600 - 60), "23 ч назад"],
    ["1 day ago", ago(24 * 3600), "1 дн назад"],
    ["6 days 23 h ago", ago(7 * 24 * 3600 - 3600), "6 дн назад"],
  ])("%s reads %j", (_case, timestamp, expected) => {
    expect(formatLastSeen(timestamp, now)).toBe(expected);
  });

  it("gives a week or more as the date dd.mm.yyyy", () => {
    const seen = new Date(2026, 11, 5, 12, 0, 0).getTime();
    expect(formatLastSeen(seen, seen + 8 * 24 * 3600 * 1000)).toBe("05.12.2026");
  });
});

describe("platforms", () => {
  it.each([
    ["ios", "iOS", "phone"],
    ["android", "Android", "phone"],
    ["macos", "macOS", "laptop"],
    ["windows", "Windows", "monitor"],
    ["linux", "Linux", "monitor"],
    ["unknown", "Устройство", "monitor"],
    ["toString", "Устройство", "monitor"],
  ])("%s reads %j with a %s icon", (platform, label, shape) => {
    expect(platformLabel(platform)).toBe(label);
    expect(platformShape(platform)).toBe(shape);
  });
});
