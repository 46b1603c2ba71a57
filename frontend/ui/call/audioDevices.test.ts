import { describe, expect, it } from "vitest";
import { deviceLabel } from "./audioDevices";

describe("deviceLabel", () => {
  it.each<[string, { name: string; isDefault: boolean; description?: string | null }, string]>([
    ["the sound system's description over its bare word", { name: "tone", isDefault: false, description: "Tone" }, "Tone"],
    ["a card's description on one line", { name: "hw:CARD=PCH,DEV=0", isDefault: false, description: "HDA Intel PCH — Direct hardware device" }, "HDA Intel PCH — Direct hardware device"],
    ["the bare word where nothing describes it", { name: "hw:1,0", isDefault: false, description: null }, "hw:1,0"],
    ["the bare word where the description is blank", { name: "hw:1,0", isDefault: false, description: "  " }, "hw:1,0"],
    ["the default mark after the description", { name: "pulse", isDefault: true, description: "PulseAudio" }, "PulseAudio (по умолчанию)"],
    ["the system's default device as the system's default", { name: "default", isDefault: true, description: "Tone and recorder" }, "По умолчанию (система)"],
  ])("shows %s", (_case, device, label) => {
    expect(deviceLabel(device)).toBe(label);
  });
});
