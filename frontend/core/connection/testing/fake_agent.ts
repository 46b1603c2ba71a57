// The agent's end of the frame keys, for tests on in-process sockets.
import { base64UrlEncode, deriveDirectionKeys, FrameDecryptor, FrameEncryptor } from "../deps";
import type { Frame } from "../types";

export const DEVICE_ID = "dev-test-1";
export const DEVICE_KEY_BYTES = new Uint8Array(32).map((_, i) => i + 1);
export const DEVICE_KEY = base64UrlEncode(DEVICE_KEY_BYTES);

export class FakeAgentKeys {
  private encryptor: FrameEncryptor;
  private decryptor: FrameDecryptor;

  constructor(deviceKey: Uint8Array = DEVICE_KEY_BYTES, deviceId: string = DEVICE_ID) {
    const keys = deriveDirectionKeys(deviceKey, deviceId);
    this.encryptor = new FrameEncryptor(keys.s2c, deviceId, "s2c");
    this.decryptor = new FrameDecryptor(keys.c2s, deviceId, "c2s");
  }

  seal(frame: Frame): object {
    return this.encryptor.encrypt(frame);
  }

  /** A client frame as written: opened when sealed, parsed when plain. */
  open(text: string): Frame {
    const parsed = JSON.parse(text) as Frame;
    return parsed.t === "e" ? (this.decryptor.decrypt(parsed) as Frame) : parsed;
  }
}

export function welcomeFrame(extra: Record<string, unknown> = {}): Frame {
  return {
    t: "welcome",
    device_id: DEVICE_ID,
    agent_name: "Hermes",
    features: ["history"],
    session_key: "s1",
    relay_server: null,
    local_server: null,
    relays: [],
    ...extra,
  };
}
