// The device list of the audio check: the native engine's inside the desktop
// shell, the browser's media devices when that gives nothing or outside it.
import type { AudioDeviceInfo, AudioDevicesList } from "../../core";
import { isDesktopShell, safeInvoke } from "../hostBridge";

export const EMPTY_DEVICE_LIST: AudioDevicesList = Object.freeze({
  inputs: [],
  outputs: [],
  selectedInputId: null,
  selectedOutputId: null,
}) as AudioDevicesList;

export const SYSTEM_DEFAULT_LABEL = "По умолчанию (система)";
// The sound system's own name for whatever device the desktop routes to.
const SYSTEM_DEFAULT_NAME = "default";

/**
 * What a person reads for a device: its description where the sound system
 * gives one, for its bare words ("null", "hw:0,0") are no names; and the
 * system's default device is the system's default, whatever lies behind it.
 */
export function deviceLabel(device: Pick<AudioDeviceInfo, "name" | "isDefault" | "description">): string {
  if (device.name === SYSTEM_DEFAULT_NAME) return SYSTEM_DEFAULT_LABEL;
  const description = device.description?.trim();
  const name = description ? description : device.name;
  return device.isDefault ? `${name} (по умолчанию)` : name;
}

function isDeviceList(value: unknown): value is AudioDevicesList {
  if (typeof value !== "object" || value === null) return false;
  const list = value as Partial<AudioDevicesList>;
  return Array.isArray(list.inputs) && Array.isArray(list.outputs);
}

function browserDevice(device: MediaDeviceInfo, index: number, idPrefix: string, namePrefix: string): AudioDeviceInfo {
  return {
    id: device.deviceId || `${idPrefix}-${index}`,
    name: device.label || `${namePrefix} ${index + 1}`,
    isDefault: index === 0 || device.deviceId === "default",
    sampleRate: null,
    channels: null,
  };
}

function keptSelection(previous: string | null | undefined, devices: AudioDeviceInfo[]): string | null {
  if (previous != null && devices.some((device) => device.id === previous)) return previous;
  return devices[0]?.id ?? null;
}

/** Throws when the browser cannot list its devices. */
async function browserDeviceList(previous: AudioDevicesList): Promise<AudioDevicesList> {
  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (media?.enumerateDevices === undefined) throw new Error("media devices unavailable");
  const all = await media.enumerateDevices();
  const inputs = all.filter((device) => device.kind === "audioinput").map((device, index) => browserDevice(device, index, "in", "Микрофон"));
  const outputs = all.filter((device) => device.kind === "audiooutput").map((device, index) => browserDevice(device, index, "out", "Динамики"));
  return {
    inputs,
    outputs,
    selectedInputId: keptSelection(previous.selectedInputId, inputs),
    selectedOutputId: keptSelection(previous.selectedOutputId, outputs),
  };
}

/** The fresh list, or null when none could be had (the caller keeps what it shows). */
export async function loadAudioDevices(previous: AudioDevicesList): Promise<AudioDevicesList | null> {
  if (isDesktopShell()) {
    const native = await safeInvoke<unknown>("audio_list_devices", undefined, null);
    if (isDeviceList(native)) return native;
  }
  try {
    return await browserDeviceList(previous);
  } catch (error) {
    console.warn("[Zun] [audioCheck] device list unavailable:", error);
    return null;
  }
}
