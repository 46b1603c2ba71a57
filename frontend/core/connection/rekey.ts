// The client's half of a key change that the agent host asks for.
import { base64UrlDecode, base64UrlEncode, deriveDeviceKey, randomBytes, x25519PublicKey, x25519SharedSecret } from "./deps";
import type { Frame } from "./types";
import type { WireProtection } from "./wire";

export interface NewKey {
  deviceKey: Uint8Array;
  deviceKeyText: string;
  /** The client's fresh public key, base64url, for the "rekey" answer. */
  cpk: string;
}

export function agreeNewKey(wire: WireProtection, frame: Frame): NewKey {
  if (!wire.encryptor || !wire.activeDeviceKey || !wire.activeDeviceId) throw new Error("Unexpected rekey");
  const spk = base64UrlDecode(typeof frame.spk === "string" ? frame.spk : "", 32);
  const privateKey = randomBytes(32);
  const cpk = x25519PublicKey(privateKey);
  const deviceKey = deriveDeviceKey(x25519SharedSecret(privateKey, spk), spk, cpk);
  return { deviceKey, deviceKeyText: base64UrlEncode(deviceKey), cpk: base64UrlEncode(cpk) };
}
