// The hello that opens every socket of a stored connection.
import {
  base64UrlDecode,
  base64UrlEncode,
  helloFrame,
  helloV2Frame,
  helloV2Mac,
  isAllowedLocalServerUrl,
  isRelayUrl,
  randomBytes,
} from "./deps";
import { HELLO_APP_VERSION, asFrame, codeError, type Frame, type StoredConnection } from "./types";
import type { WireProtection } from "./wire";

/**
 * Builds the hello for one address and switches the socket's keys on for the
 * stored device key (both versions: a version-1 agent may answer sealed).
 */
export function buildHelloFrame(wire: WireProtection, stored: StoredConnection, deviceName: string, address: string): Frame {
  wire.lanPlaintext = false;
  const key = base64UrlDecode(stored.deviceKey, 32);
  wire.activate(key, stored.deviceId);
  if (stored.e2e) {
    const lan = address.startsWith("wss://") && !isRelayUrl(address);
    wire.lanPlaintext = lan;
    const nonce = randomBytes(16);
    const mac = helloV2Mac(key, stored.deviceId, nonce, HELLO_APP_VERSION);
    return asFrame(
      helloV2Frame(
      stored.deviceId,
      base64UrlEncode(nonce),
      base64UrlEncode(mac),
      deviceName,
      HELLO_APP_VERSION,
      lan,
    ),
  );
  }
  // A version-1 hello carries the device key itself: only over a protected
  // or local link.
  if (!isAllowedLocalServerUrl(address)) throw codeError("insecure_transport");
  wire.pendingLegacyUpgrade = true;
  return asFrame(helloFrame(stored.deviceKey, deviceName, HELLO_APP_VERSION, true));
}

/** A local-network address the connection may try for a stored agent. */
export function usableLocalServer(stored: StoredConnection): string | null {
  const local = stored.localServer;
  if (!local || !isAllowedLocalServerUrl(local)) return null;
  return local.startsWith("wss://") || stored.e2e ? local : null;
}
