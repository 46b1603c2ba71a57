// Classifies agent addresses and rewrites relay addresses for each use. Kept free of imports:
// the same file is also exercised inside the browser, whose URL parser differs from Node's.

/** Whether an address the agent announces may be used as its local-network address. */
export function isAllowedLocalServerUrl(address: string): boolean {
  const url = parseUrl(address);
  if (!url) return false;
  const host = url.hostname.toLowerCase();
  if (host === "") return false;
  if (url.protocol === "wss:") return true;
  if (url.protocol !== "ws:") return false;
  if (host === "localhost" || host === "::1" || host === "[::1]" || host.endsWith(".local")) return true;
  const octets = parseIpv4(host);
  if (!octets) return false;
  const [a, b] = octets;
  return (
    a === 127 ||
    a === 10 ||
    (a === 192 && b === 168) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 100 && b >= 64 && b <= 127)
  );
}

export function isRelayUrl(address: string): boolean {
  const url = parseUrl(address);
  if (!url) return false;
  return url.searchParams.has("room") || url.hostname.toLowerCase().includes("relay");
}

/** The address to open as the client side of a relay room; a direct address passes unchanged. */
export function relayFrontendUrl(address: string, room?: string): string {
  if (room === undefined && !isRelayUrl(address)) return address;
  const url = parseUrl(address);
  if (!url) return address;
  url.searchParams.delete("role");
  if (room !== undefined) url.searchParams.delete("room");
  url.searchParams.append("role", "frontend");
  if (room !== undefined) url.searchParams.append("room", room);
  return url.toString();
}

/** The device's own room on a relay; any other address is kept as it is. */
export function relayDeviceServer(address: string, deviceId: string): string {
  return isRelayUrl(address) ? deviceRoomServer(address, deviceId) : address;
}

/**
 * The device's own room at an address known to serve as a relay, whatever
 * its look: a relay reached by its IP address names no room until given one.
 */
export function deviceRoomServer(address: string, deviceId: string): string {
  const url = parseUrl(address);
  if (!url) return address;
  url.searchParams.delete("role");
  url.searchParams.set("room", `dev-${deviceId}`);
  return url.toString();
}

/** The round-trip probe connection: role probe, in no room. */
export function relayProbeUrl(address: string): string {
  const url = parseUrl(address);
  if (!url) return address;
  url.searchParams.delete("room");
  url.searchParams.set("role", "probe");
  return url.toString();
}

function parseUrl(address: string): URL | null {
  if (typeof address !== "string") return null;
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

function parseIpv4(host: string): [number, number, number, number] | null {
  const parts = host.split(".");
  if (parts.length !== 4) return null;
  const octets: number[] = [];
  for (const part of parts) {
    if (!/^\d{1,3}$/.test(part)) return null;
    const value = Number(part);
    if (value > 255) return null;
    octets.push(value);
  }
  return octets as [number, number, number, number];
}
