// The first frames of a socket: the pairing and its "paired", the hello of a
// stored connection and the agent's "welcome", and the keys they agree on,
// including the agent's key change.
import { featuresOf, type Attempt, type PendingPairing } from "./attempt";
import {
  base64UrlDecode,
  base64UrlEncode,
  deriveDeviceKey,
  deviceRoomServer,
  isAllowedLocalServerUrl,
  isRelayUrl,
  pairFrame,
  pairingServerKey,
  randomBytes,
  relayDeviceServer,
  relayFrontendUrl,
  x25519PublicKey,
  x25519SharedSecret,
} from "./deps";
import { buildHelloFrame } from "./hello";
import type { LegacyConnectionStore } from "./legacy_store";
import { logWarn } from "./log";
import { agreeNewKey } from "./rekey";
import type { SocketCore } from "./socket_core";
import {
  PAIRING_ATTEMPTS_PER_ENDPOINT,
  PAIRING_RETRY_DELAY_MS,
  PAIRING_TIMEOUT_MS,
  asFrame,
  codeError,
  type AgentConnectionStore,
  errorText,
  type Frame,
  type RelayEntry,
  type StoredConnection,
  type WebSocketLike,
} from "./types";

/**
 * The server a pairing stores: on a relay, the device's own room. A pairing
 * that went through a room went through a relay even when its address does
 * not look like one (a relay reached by its IP address): it stays one for
 * every later connection, or they would open it with no room.
 */
function pairedServer(attempt: Pick<Attempt, "server" | "address">, deviceId: string): string {
  if (!isRelayUrl(attempt.server) && isRelayUrl(attempt.address)) return deviceRoomServer(attempt.address, deviceId);
  return relayDeviceServer(attempt.server, deviceId);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function unique(addresses: readonly string[]): string[] {
  return [...new Set(addresses)];
}

/** Relay entries in the shape the store keeps; anything malformed is left out. */
function relayEntries(value: unknown): RelayEntry[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const { url, server_rtt_ms: rtt } = entry as Record<string, unknown>;
    if (typeof url !== "string") return [];
    return [{ url, server_rtt_ms: typeof rtt === "number" && Number.isFinite(rtt) ? rtt : null }];
  });
}

export const helloAndKeyOperations = {
  /** The first frame of a stored connection's socket; switches its keys on. */
  buildHello(this: SocketCore, stored: StoredConnection, deviceName: string, address: string): Frame {
    return buildHelloFrame(this.wire, stored, deviceName, address);
  },

  async pair(this: SocketCore, server: string, ticket: string, deviceName: string, room?: string | null, spk?: string | null): Promise<Frame> {
    if (this.forgetDepth > 0) throw codeError("connection_forgetting");
    this.manualClose = false;
    this.deviceName = deviceName;
    this.cancelReconnect();
    this.closeSocket();
    this.setState("pairing");
    const code = ticket.trim().toUpperCase();
    const agentKey = spk || pairingServerKey(server, ticket);
    let frame: Frame;
    // Every attempt of this pairing keeps its version, even after a "paired"
    // of an earlier attempt was stored: a retry must not fall back to the
    // version that takes the device key in clear.
    let pairing: PendingPairing | null = null;
    if (agentKey) {
      const spkBytes = base64UrlDecode(agentKey, 32);
      const privateKey = randomBytes(32);
      const cpk = x25519PublicKey(privateKey);
      pairing = { privateKey, spk: spkBytes, cpk };
      this.pendingPairing = pairing;
      frame = asFrame(pairFrame(ticket, deviceName, base64UrlEncode(cpk)));
    } else {
      this.pendingPairing = null;
      frame = asFrame(pairFrame(ticket, deviceName));
    }
    const roomName = room || (isRelayUrl(server) ? `pair-${code}` : null);
    let endpoints = [server];
    if (roomName) {
      const stored = await this.connectionPort.load();
      endpoints = unique([server, ...(stored?.relays ?? []).map((relay) => relay.url)]);
    }
    let kept = "server_unavailable";
    for (const endpoint of endpoints) {
      for (let attempt = 1; attempt <= PAIRING_ATTEMPTS_PER_ENDPOINT; attempt += 1) {
        if (this.manualClose) throw codeError("pairing_cancelled");
        const address = relayFrontendUrl(endpoint, roomName ?? undefined);
        try {
          // Without the agent's key the device key comes back in clear.
          if (!pairing && !isAllowedLocalServerUrl(address)) throw codeError("insecure_transport");
          return await this.openWithTimeout(address, frame, endpoint, PAIRING_TIMEOUT_MS, "pairing_timeout", {
            kind: "pair",
            expectedDeviceId: null,
            pairing,
            hello: null,
          });
        } catch (error) {
          kept = errorText(error, "server_unavailable");
          this.rejectPending(kept);
          this.closeSocket();
          if (kept !== "relay_conflict_4409") break;
          if (attempt < PAIRING_ATTEMPTS_PER_ENDPOINT) await sleep(PAIRING_RETRY_DELAY_MS);
        }
      }
    }
    throw codeError(kept);
  },

  async handlePaired(this: SocketCore, frame: Frame, attempt: Attempt): Promise<void> {
    // Only the socket a pairing opened, once, before its welcome: anything
    // else could replace the device key with one a relay chose.
    const pendingPairing = attempt.pairing;
    const v2Form = typeof frame.spk === "string" || typeof frame.cpk === "string";
    if (attempt.kind !== "pair" || attempt.pairedHandled || this.authenticated || (pendingPairing && !v2Form)) {
      throw new Error("Unexpected paired frame");
    }
    attempt.pairedHandled = true;
    const deviceId = frame.device_id;
    if (typeof deviceId !== "string" || deviceId === "") throw new Error("Paired frame omitted device id");
    const server = pairedServer(attempt, deviceId);
    let deviceKey: string;
    let e2e: boolean;
    if (pendingPairing) {
      if (frame.spk !== base64UrlEncode(pendingPairing.spk) || frame.cpk !== base64UrlEncode(pendingPairing.cpk)) {
        throw new Error("Pairing key confirmation failed");
      }
      const shared = x25519SharedSecret(pendingPairing.privateKey, pendingPairing.spk);
      const key = deriveDeviceKey(shared, pendingPairing.spk, pendingPairing.cpk);
      deviceKey = base64UrlEncode(key);
      this.wire.activate(key, deviceId);
      e2e = true;
    } else {
      if (typeof frame.device_key !== "string" || frame.device_key === "") {
        throw new Error("Paired frame omitted device key");
      }
      deviceKey = frame.device_key;
      e2e = false;
    }
    attempt.expectedDeviceId = deviceId;
    await this.storeWrite(this.connectionPort.savePaired({ deviceId, deviceKey, server, e2e }));
    if (!this.isCurrent(attempt.ws)) return;
    this.pendingPairing = null;
  },

  async handleWelcome(this: SocketCore, frame: Frame, attempt: Attempt): Promise<void> {
    const ws = attempt.ws;
    if (frame.device_id !== attempt.expectedDeviceId) {
      // The agent must be the one the stored key (or the pairing) belongs to.
      this.rejectPending("device_identity_mismatch");
      this.closeSocket();
      this.setState("error");
      return;
    }
    if (this.wire.pendingLegacyUpgrade) {
      this.wire.lanPlaintext = false;
      if (this.wire.lastFrameEncrypted && featuresOf(frame).includes("e2e")) {
        await this.persistE2E();
      } else {
        this.wire.switchOff();
      }
      if (!this.isCurrent(ws)) return;
      this.wire.pendingLegacyUpgrade = false;
    }
    this.wire.lanPlaintext = this.wire.lanPlaintext && !isRelayUrl(this.activeServer) && frame.lan_plaintext === true;

    const relayServer = frame.relay_server;
    const localServer = typeof frame.local_server === "string" && isAllowedLocalServerUrl(frame.local_server) ? frame.local_server : null;
    const relays = relayEntries(frame.relays);
    if (this.knownStored) this.knownStored = { ...this.knownStored, localServer: localServer ?? undefined };
    await this.storeWrite(
      this.connectionPort.updateRoutes({
        // Named by the agent on a relay link, it is a relay however it looks.
        ...(typeof relayServer === "string" && relayServer !== "" && isRelayUrl(attempt.server)
          ? { server: deviceRoomServer(relayServer, frame.device_id as string) }
          : {}),
        localServer,
        relays: relays.length > 1 ? relays : [],
      }),
    );
    if (!this.isCurrent(ws)) return;

    this.authenticated = true;
    this.linkWelcomed();
    this.lastWelcome = frame;
    this.setState("connected");
    this.keepalive.start(true);
    const pending = this.pending;
    this.pending = null;
    pending?.resolve(frame);
    this.sayOwedAborts();
    this.emit({ type: "welcome", frame });
    if (featuresOf(frame).includes("background_capability_v1") && this.isCurrent(ws)) {
      try {
        this.send({ t: "background_subscribe" });
      } catch {
        // the capability then stays as the welcome gave it
      }
    }
  },

  /** Tells the agent of the uploads given up while it could not be told, before anything is sent again. */
  sayOwedAborts(this: SocketCore): void {
    for (const id of this.uploads.takeOwedAborts()) {
      try {
        this.send({ t: "upload_abort", id });
      } catch {
        this.uploads.oweAbort(id);
      }
    }
  },

  /** Records that encryption is agreed. */
  async persistE2E(this: SocketCore): Promise<void> {
    if (this.knownStored) this.knownStored = { ...this.knownStored, e2e: true };
    if (this.store) {
      const stored = await this.store.load();
      if (stored && !stored.e2e) await this.storeWrite(this.store.updateKey(stored.deviceKey));
      return;
    }
    const stored = await this.connectionPort.load();
    if (stored) await this.storeWrite(this.connectionPort.updateKey(stored.deviceKey));
  },

  async handleRekey(this: SocketCore, frame: Frame, ws: WebSocketLike): Promise<void> {
    const deviceId = this.wire.activeDeviceId;
    const next = agreeNewKey(this.wire, frame);
    const staged = await this.stageChangedKey(next.deviceKeyText);
    if (!this.isCurrent(ws)) return;
    // Written under the old keys; only frames after this one use the new.
    this.writeInOrder(ws, this.protectPayload({ t: "rekey", cpk: next.cpk }));
    if (staged) {
      this.unprovenKey = { ws, deviceKey: next.deviceKeyText };
    } else {
      await this.replaceKey(next.deviceKeyText);
      if (!this.isCurrent(ws)) return;
    }
    this.wire.activate(next.deviceKey, deviceId);
  },

  /**
   * Keeps a key the agent changes to beside the current one, before the
   * answer leaves: from the moment it does, the agent may hold either key,
   * and the answer or the link can be lost on the way. False when the store
   * keeps one key only (the key then replaces the old one after the answer).
   */
  async stageChangedKey(this: SocketCore, deviceKey: string): Promise<boolean> {
    const port = this.connectionPort;
    if (!port.stageKey) return false;
    await this.storeWrite(port.stageKey(deviceKey));
    return true;
  },

  /** Replaces the stored key, for a store that keeps one key only. */
  async replaceKey(this: SocketCore, deviceKey: string): Promise<void> {
    await this.storeWrite(this.connectionPort.updateKey(deviceKey));
    await this.persistE2E();
  },

  /** A sealed frame that opened under the key of a key change shows the agent holds it. */
  async noteKeyProof(this: SocketCore, ws: WebSocketLike): Promise<void> {
    const unproven = this.unprovenKey;
    if (!unproven) return;
    if (unproven.ws !== ws) {
      this.unprovenKey = null;
      return;
    }
    if (!this.wire.lastFrameEncrypted) return;
    this.unprovenKey = null;
    await this.settleStagedKey("promote", unproven.deviceKey);
  },

  /** Makes the staged key the current one, or drops it; a store failure leaves both for the next hello. */
  async settleStagedKey(this: SocketCore, how: "promote" | "drop", deviceKey: string): Promise<void> {
    const port = this.connectionPort;
    const write = how === "promote" ? port.promoteKey?.(deviceKey) : port.dropStagedKey?.(deviceKey);
    if (!write) return;
    try {
      await this.storeWrite(write);
    } catch (error) {
      logWarn(`staged key not settled: ${errorText(error, "store_failed")}`);
    }
  },

  async clearCredentials(this: SocketCore): Promise<void> {
    const port = this.connectionPort as Partial<LegacyConnectionStore> & AgentConnectionStore;
    const clear = port.clearCredentials ? port.clearCredentials() : port.clear();
    await this.storeWrite(clear);
  },
};

export type HelloAndKeyOperations = typeof helloAndKeyOperations;
