// Delivers one approval answer through a short side connection of its own,
// for when the agent's main connection is not up.
import { callbackFrame, decodeFrame, encodeFrame, isRelayUrl, relayFrontendUrl } from "./deps";
import { errorCodeOf } from "./error_frames";
import { buildHelloFrame, usableLocalServer } from "./hello";
import { agreeNewKey } from "./rekey";
import { discardSocket } from "./socket_probe";
import { CONNECT_TIMEOUT_MS, asFrame, codeError, defaultDeviceName, type Frame, type StoredConnection, type WebSocketConstructor, type WebSocketLike } from "./types";
import { WireProtection } from "./wire";

const LOCAL_CALLBACK_TIMEOUT_MS = 1_800;

export interface SideConnectionHost {
  WS: WebSocketConstructor;
  /** Stores a key the agent changed to (tracked like every store write). */
  storeNewKey(deviceKey: string): Promise<void>;
  /** Records that encryption is agreed for the stored agent. */
  persistE2E(): Promise<void>;
}

export async function sendCallbackThroughSideConnection(
  host: SideConnectionHost,
  stored: StoredConnection,
  data: string,
): Promise<void> {
  const local = usableLocalServer(stored);
  if (local) {
    try {
      await callbackAttempt(host, stored, local, data, LOCAL_CALLBACK_TIMEOUT_MS);
      return;
    } catch {
      // the stored server is tried next
    }
  }
  await callbackAttempt(host, stored, relayFrontendUrl(stored.server), data, CONNECT_TIMEOUT_MS);
}

function callbackAttempt(
  host: SideConnectionHost,
  stored: StoredConnection,
  address: string,
  data: string,
  limitMs: number,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const wire = new WireProtection();
    let hello: Frame;
    try {
      hello = { ...buildHelloFrame(wire, stored, defaultDeviceName(), address), callback_only: true };
    } catch (error) {
      reject(error);
      return;
    }
    let ws: WebSocketLike;
    try {
      ws = new host.WS(address);
    } catch {
      reject(codeError("callback_connection_failed"));
      return;
    }
    let done = false;
    let chain: Promise<void> = Promise.resolve();
    const finish = (error: Error | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      discardSocket(host.WS, ws);
      wire.clear();
      if (error) reject(error);
      else resolve();
    };
    const timer = setTimeout(() => finish(codeError("callback_timeout")), limitMs);
    const write = (frame: Frame, sealed: boolean) => {
      ws.send(sealed && wire.encryptor ? encodeFrame(wire.encryptor.encrypt(frame) as unknown as Frame) : encodeFrame(frame));
    };
    const handle = async (text: string) => {
      const frame = decodeSide(wire, text, address);
      switch (frame.t) {
        case "ping":
          ws.send(encodeFrame({ t: "pong" }));
          return;
        case "rekey": {
          const next = agreeNewKey(wire, frame);
          write({ t: "rekey", cpk: next.cpk }, true);
          await host.storeNewKey(next.deviceKeyText);
          await host.persistE2E();
          wire.activate(next.deviceKey, wire.activeDeviceId);
          return;
        }
        case "welcome": {
          const sealed = wire.lastFrameEncrypted;
          if (sealed && wire.pendingLegacyUpgrade) await host.persistE2E();
          wire.pendingLegacyUpgrade = false;
          write(asFrame(callbackFrame(data)), sealed);
          return;
        }
        case "cb_ack":
          finish(null);
          return;
        case "error":
          finish(codeError(errorCodeOf(frame) || "error"));
          return;
      }
    };
    ws.onopen = () => {
      if (!done) ws.send(encodeFrame(hello));
    };
    ws.onmessage = (event) => {
      const text = typeof event.data === "string" ? event.data : String(event.data);
      chain = chain.then(async () => {
        if (done) return;
        try {
          await handle(text);
        } catch (error) {
          const known = error instanceof Error && error.message.startsWith("Plaintext ");
          finish(known ? (error as Error) : codeError("bad_frame"));
        }
      });
    };
    ws.onerror = () => finish(codeError("callback_connection_failed"));
    ws.onclose = () => finish(codeError("callback_closed"));
  });
}

/** Frames of the side connection: sealed ones opened, plain ones let through only where granted. */
function decodeSide(wire: WireProtection, text: string, address: string): Frame {
  const parsed = JSON.parse(text) as unknown;
  if (typeof parsed === "object" && parsed !== null && (parsed as Frame).t === "e") {
    return wire.decode(text, { address, authenticated: false });
  }
  wire.lastFrameEncrypted = false;
  const frame = decodeFrame(text) as Frame;
  if (!wire.decryptor || ["ping", "pong", "error"].includes(frame.t)) return frame;
  if (frame.t === "welcome") {
    const granted = wire.lanPlaintext && !isRelayUrl(address) && frame.lan_plaintext === true;
    if (granted || wire.pendingLegacyUpgrade) return frame;
    throw new Error("Plaintext welcome on E2E callback");
  }
  throw new Error("Plaintext frame on E2E callback");
}
