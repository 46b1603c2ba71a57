// Device key agreement and the per-connection keys derived from a device key.
import { concatBytes, isBytes, randomBytes, utf8Encode } from "./bytes";
import { hkdfSha256, hmacSha256, sha256, x25519PublicKey, x25519SharedSecret } from "./primitives";

export type Direction = "c2s" | "s2c";

/** Client-to-agent encryption, agent-to-client encryption and hello MAC keys of one device. */
export interface DirectionKeys {
  c2s: Uint8Array;
  s2c: Uint8Array;
  auth: Uint8Array;
}

export const DEVICE_KEY_LABEL = "zun-e2e-v1/device-key";
export const HELLO_V2_LABEL = "zun-hello-v2";
export const E2E_LABEL = "zun-e2e-v1";
export const E2E_LABEL_BYTES = utf8Encode(E2E_LABEL);

export function deriveLabeledKey(ikm: Uint8Array, salt: Uint8Array, label: string): Uint8Array {
  return hkdfSha256(ikm, salt, utf8Encode(label), 32);
}

export function deriveDeviceKey(shared: Uint8Array, spk: Uint8Array, cpk: Uint8Array): Uint8Array {
  if (!isBytes(shared, 32) || !isBytes(spk, 32) || !isBytes(cpk, 32)) {
    throw new Error("X25519 material must be 32 bytes");
  }
  return deriveLabeledKey(shared, sha256(concatBytes(spk, cpk)), DEVICE_KEY_LABEL);
}

/**
 * Agrees a device key with an agent host's public key. The private key is drawn here, used for
 * this one agreement and wiped; only the client's public key leaves (as the pairing's `cpk`).
 */
export function agreeDeviceKey(spk: Uint8Array): { deviceKey: Uint8Array; cpk: Uint8Array } {
  const privateKey = randomBytes(32);
  try {
    const cpk = x25519PublicKey(privateKey);
    const shared = x25519SharedSecret(privateKey, spk);
    const deviceKey = deriveDeviceKey(shared, spk, cpk);
    shared.fill(0);
    return { deviceKey, cpk };
  } finally {
    privateKey.fill(0);
  }
}

export function deriveDirectionKeys(deviceKey: Uint8Array, deviceId: string): DirectionKeys {
  if (!isBytes(deviceKey, 32) || typeof deviceId !== "string" || deviceId.length === 0) {
    throw new Error("Invalid device key or id");
  }
  const salt = utf8Encode(deviceId);
  return {
    c2s: deriveLabeledKey(deviceKey, salt, "zun-e2e-v1/c2s"),
    s2c: deriveLabeledKey(deviceKey, salt, "zun-e2e-v1/s2c"),
    auth: deriveLabeledKey(deviceKey, salt, "zun-e2e-v1/auth"),
  };
}

/** The proof of the device key that a version-2 hello carries. */
export function helloV2Mac(deviceKey: Uint8Array, deviceId: string, nonce: Uint8Array, appVersion: string): Uint8Array {
  if (!isBytes(nonce, 16)) throw new Error("Hello nonce must be 16 bytes");
  const { auth } = deriveDirectionKeys(deviceKey, deviceId);
  return hmacSha256(auth, concatBytes(utf8Encode(HELLO_V2_LABEL), utf8Encode(deviceId), nonce, utf8Encode(appVersion)));
}

export function frameAad(deviceId: string, direction: Direction): Uint8Array {
  if (direction !== "c2s" && direction !== "s2c") throw new Error("Invalid direction");
  const zero = new Uint8Array([0]);
  return concatBytes(utf8Encode(deviceId), zero, utf8Encode(direction), zero, E2E_LABEL_BYTES);
}
