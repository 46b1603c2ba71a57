// Two devices paired with one agent carry the agent's one name. What tells
// them apart is what each pairing gave: the address the device reaches the
// agent at, when those differ, else the device id the agent issued (the
// device name a pairing sends is this computer's own, the same for both).

export interface PairedDevice {
  id: string;
  /** The name the screens show for the agent. */
  name: string;
  /** The address the device reaches its agent at. */
  server: string;
}

/** The fewest trailing characters of a device id that still tell the devices of one name apart. */
const SHORTEST_ID_TAIL = 4;

function hostOf(address: string): string {
  try {
    return new URL(address).host.toLowerCase();
  } catch {
    return "";
  }
}

function allDifferent(texts: readonly string[]): boolean {
  return texts.every((text) => text !== "") && new Set(texts).size === texts.length;
}

/** The ends of the ids, as short as they may be while no two are alike. */
function idTails(ids: readonly string[]): string[] {
  const longest = Math.max(...ids.map((id) => id.length));
  for (let length = SHORTEST_ID_TAIL; length < longest; length += 1) {
    const tails = ids.map((id) => id.slice(-length));
    if (allDifferent(tails)) return tails;
  }
  return [...ids];
}

/**
 * A short label for each device whose agent name another device shares, by
 * device id; a device whose name is its own gets none.
 */
export function deviceLabels(devices: readonly PairedDevice[]): Map<string, string> {
  const byName = new Map<string, PairedDevice[]>();
  for (const device of devices) {
    const key = device.name.trim().toLocaleLowerCase("ru-RU");
    byName.set(key, [...(byName.get(key) ?? []), device]);
  }
  const labels = new Map<string, string>();
  for (const sharing of byName.values()) {
    if (sharing.length < 2) continue;
    const hosts = sharing.map((device) => hostOf(device.server));
    const tells = allDifferent(hosts) ? hosts : idTails(sharing.map((device) => device.id)).map((tail) => `устройство ${tail}`);
    sharing.forEach((device, index) => labels.set(device.id, tells[index]!));
  }
  return labels;
}
