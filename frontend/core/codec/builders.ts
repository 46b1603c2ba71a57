// Client frames that more than one place writes. Member order is the order of
// the JSON text, which agents and tests compare byte for byte.

import type {
  CallbackFrame,
  ClientMessageFrame,
  HelloFrameV1,
  HelloFrameV2,
  InlineAttachment,
  PairFrameV1,
  PairFrameV2,
} from "./catalogue";

export const DEFAULT_APP_VERSION = "1.0.0";

export function normaliseTransferCode(code: string): string {
  return code.trim().toUpperCase();
}

export function pairFrame(code: string, deviceName: string, cpk?: string): PairFrameV1 | PairFrameV2 {
  const ticket = normaliseTransferCode(code);
  if (cpk) return { t: "pair", v: 2, ticket, device_name: deviceName, cpk };
  return { t: "pair", v: 1, ticket, device_name: deviceName };
}

export function helloFrame(
  deviceKey: string,
  deviceName: string,
  appVersion: string = DEFAULT_APP_VERSION,
  upgradeE2E = false,
): HelloFrameV1 {
  const frame: HelloFrameV1 = { t: "hello", v: 1, device_key: deviceKey, device_name: deviceName, app_version: appVersion };
  if (upgradeE2E) frame.upgrade_e2e = true;
  return frame;
}

export function helloV2Frame(
  deviceId: string,
  nonce: string,
  mac: string,
  deviceName: string,
  appVersion: string = DEFAULT_APP_VERSION,
  lanPlaintext = false,
): HelloFrameV2 {
  const frame: HelloFrameV2 = {
    t: "hello",
    v: 2,
    device_id: deviceId,
    nonce_c: nonce,
    mac,
    device_name: deviceName,
    app_version: appVersion,
  };
  if (lanPlaintext) frame.lan_plaintext = true;
  return frame;
}

export function messageFrame(
  id: string,
  text: string,
  attachments?: InlineAttachment[],
  attachmentIds?: string[],
  replyTo?: string,
): ClientMessageFrame {
  const frame: ClientMessageFrame = { t: "msg", id, text };
  if (attachments && attachments.length > 0) frame.attachments = attachments;
  if (attachmentIds && attachmentIds.length > 0) frame.attachment_ids = attachmentIds;
  if (replyTo) frame.reply_to = replyTo;
  return frame;
}

export function callbackFrame(data: string): CallbackFrame {
  return { t: "cb", data };
}

/**
 * Known agent-host pairing keys, by server address, a zero character and the
 * normalised transfer code. Nothing adds entries: a pairing key comes only from
 * the pairing input, so a lookup finds nothing.
 */
const pairingServerKeys: ReadonlyMap<string, string> = new Map();

export function pairingServerKey(server: string, code: string): string | undefined {
  return pairingServerKeys.get(`${server}\u0000${normaliseTransferCode(code)}`);
}
