// The sound devices the person chose are kept with the other settings: the
// engine holds its choice only while the program runs, so the main window
// hands the kept choice back to it once at start. A device that is no longer
// there is left to the system's default, as a call could not start on it.
import { useEffect } from "preact/hooks";
import type { AudioDevicesList } from "../../core";
import type { DesktopSettings } from "../desktopSettings";
import { isDesktopShell, safeInvoke } from "../hostBridge";

export interface KeptAudioDevices {
  inputId: string | null;
  outputId: string | null;
}

export function keptAudioDevices(settings: Pick<DesktopSettings, "audioInputId" | "audioOutputId">): KeptAudioDevices {
  const kept = (id: unknown): string | null => (typeof id === "string" && id !== "" ? id : null);
  return { inputId: kept(settings.audioInputId), outputId: kept(settings.audioOutputId) };
}

/** The kept ids of the devices still listed; null for any other. */
export function devicesStillThere(
  kept: KeptAudioDevices,
  list: { inputs: readonly { id: string }[]; outputs: readonly { id: string }[] },
): KeptAudioDevices {
  const listed = (id: string | null, devices: readonly { id: string }[]): string | null =>
    id !== null && devices.some((device) => device.id === id) ? id : null;
  return { inputId: listed(kept.inputId, list.inputs), outputId: listed(kept.outputId, list.outputs) };
}

export async function restoreAudioDevices(kept: KeptAudioDevices): Promise<void> {
  if (!isDesktopShell() || (kept.inputId === null && kept.outputId === null)) return;
  const list = await safeInvoke<AudioDevicesList | null>("audio_list_devices", undefined, null);
  if (list === null || !Array.isArray(list.inputs) || !Array.isArray(list.outputs)) return;
  const there = devicesStillThere(kept, list);
  if (there.inputId === null && there.outputId === null) return;
  await safeInvoke("audio_select_devices", { inputId: there.inputId, outputId: there.outputId }, null);
}

/** Once, when the main window starts. */
export function useRestoredAudioDevices(settings: DesktopSettings): void {
  useEffect(() => {
    void restoreAudioDevices(keptAudioDevices(settings));
  }, []);
}
