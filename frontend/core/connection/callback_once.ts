// Delivers one approval answer through a short side connection of its own,
// for when the agent's main connection is not up.
import { callbackFrame, decodeFrame, encodeFrame, isRelayUrl, relayFrontendUrl } from "./deps";
import { errorCodeOf } from "./error_frames";
import { buildHelloFrame, usableLocalServer } from "./hello";
import { helloKeys, withHelloKey } from "./hello_keys";
import { agreeNewKey } from "./rekey";
import { discardSocket } from "./socket_probe";
import { CONNECT_TIMEOUT_MS, asFrame, codeError, defaultDeviceName, type Frame, type StoredConnection, type WebSocketConstructor, type WebSocketLike } from "./types";
import { WireProtection } from "./wire";

const LOCAL_CALLBACK_TIMEOUT_MS = 1_800;

export interface SideConnectionHost {
  WS: WebSocketConstructor;
  /** Keeps a key the agent changes to beside the current one; false when the store keeps one key only. */
  stageChangedKey(deviceKey: string): Promise<boolean>;
  /** Replaces the stored key, for a store that keeps one key only. */
  replaceKey(deviceKey: string): Promise<void>;
  /** The agent showed which of two stored keys it holds: the staged one stays ("promote") or goes ("drop"). */
  settleStagedKey(how: "promote" | "drop", deviceKey: string): Promise<void>;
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
      await callbackRoute(host, stored, local, data, LOCAL_CALLBACK_TIMEOUT_MS);
      return;
    } catch {
      // the stored server is tried next
    }
  }
  await callbackRoute(host, stored, relayFrontendUrl(stored.server), data, CONNECT_TIMEOUT_MS);
}

/** What one side connection's hello came to. */
interface SideHello {
  sent: boolean;
  welcomed: boolean;
}

/**
 * One address, as the main connection says hello: a hello that fails before
 * its welcome is said again under the other stored key, if there is one.
 */
async function callbackRoute(
  host: SideConnectionHost,
  stored: StoredConnection,
  address: string,
  data: string,
  limitMs: number,
): Promise<void> {
  const keys = helloKeys(stored);
  let failure: unknown = codeError("callback_connection_failed");
  for (const key of keys) {
    const hello: SideHello = { sent: false, welcomed: false };
    const welcomed = async () => {
      if (keys.length > 1) await host.settleStagedKey(key === stored.deviceKey ? "drop" : "promote", stored.nextDeviceKey as string);
    };
    try {
      await callbackAttempt(host, withHelloKey(stored, key), address, data, limitMs, hello, welcomed);
      return;
    } catch (error) {
      failure = error;
      if (!hello.sent || hello.welcomed) break;
    }
  }
  throw failure;
}

function callbackAttempt(
  host: SideConnectionHost,
  stored: StoredConnection,
  address: string,
  data: string,
  limitMs: number,
  outcome: SideHello,
  welcomed: () => Promise<void>,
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
    // A key the agent changed to on this link, until a sealed frame opens under it.
    let unproven: string | null = null;
    const handle = async (text: string) => {
      const frame = decodeSide(wire, text, address);
      if (unproven !== null && wire.lastFrameEncrypted) {
        const proven = unproven;
        unproven = null;
        await host.settleStagedKey("promote", proven);
      }
      switch (frame.t) {
        case "ping":
          ws.send(encodeFrame({ t: "pong" }));
          return;
        case "rekey": {
          const next = agreeNewKey(wire, frame);
          const staged = await host.stageChangedKey(next.deviceKeyText);
          write({ t: "rekey", cpk: next.cpk }, true);
          if (staged) unproven = next.deviceKeyText;
          else await host.replaceKey(next.deviceKeyText);
          wire.activate(next.deviceKey, wire.activeDeviceId);
          return;
        }
        case "welcome": {
          outcome.welcomed = true;
          const sealed = wire.lastFrameEncrypted;
          if (sealed && wire.pendingLegacyUpgrade) await host.persistE2E();
          wire.pendingLegacyUpgrade = false;
          await welcomed();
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
      if (done) return;
      ws.send(encodeFrame(hello));
      outcome.sent = true;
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
