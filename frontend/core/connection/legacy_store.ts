// Store-less mode: one agent kept under the single-agent keys of earlier
// versions, secrets in the secure store and routes in the key-value store.
import {
  LEGACY_DEVICE_ID,
  LEGACY_DEVICE_KEY,
  LEGACY_E2E,
  LEGACY_LOCAL_SERVER,
  LEGACY_RELAYS,
  LEGACY_SERVER,
  parseLegacyRelays,
  platformPorts,
} from "./deps";
import type { AgentConnectionStore, PairedRecord, RouteUpdate, StoredConnection } from "./types";

export interface LegacyConnectionStore extends AgentConnectionStore {
  /** Drops only the secrets, as an agent's "unauthorized" does. */
  clearCredentials(): Promise<void>;
}

export function createLegacyConnectionStore(): LegacyConnectionStore {
  const secure = () => platformPorts.secureStore;
  const kv = () => platformPorts.kv;
  return {
    async load(): Promise<StoredConnection | null> {
      const [deviceKey, deviceId, e2e, server, localServer, relays] = await Promise.all([
        secure().getItem(LEGACY_DEVICE_KEY),
        secure().getItem(LEGACY_DEVICE_ID),
        secure().getItem(LEGACY_E2E),
        kv().getItem(LEGACY_SERVER),
        kv().getItem(LEGACY_LOCAL_SERVER),
        kv().getItem(LEGACY_RELAYS),
      ]);
      if (!deviceKey || !deviceId || !server) return null;
      const parsedRelays = parseLegacyRelays(relays) ?? [];
      return {
        deviceId,
        deviceKey,
        e2e: e2e === "1",
        server,
        ...(localServer ? { localServer } : {}),
        ...(parsedRelays.length > 0 ? { relays: parsedRelays } : {}),
      };
    },
    async savePaired(record: PairedRecord): Promise<void> {
      await Promise.all([
        secure().setItem(LEGACY_DEVICE_KEY, record.deviceKey),
        secure().setItem(LEGACY_DEVICE_ID, record.deviceId),
        record.e2e ? secure().setItem(LEGACY_E2E, "1") : secure().deleteItem(LEGACY_E2E),
        kv().setItem(LEGACY_SERVER, record.server),
      ]);
    },
    async updateKey(deviceKey: string): Promise<void> {
      await Promise.all([secure().setItem(LEGACY_DEVICE_KEY, deviceKey), secure().setItem(LEGACY_E2E, "1")]);
    },
    async updateRoutes(routes: RouteUpdate): Promise<void> {
      await Promise.all([
        routes.server !== undefined ? kv().setItem(LEGACY_SERVER, routes.server) : Promise.resolve(),
        routes.localServer ? kv().setItem(LEGACY_LOCAL_SERVER, routes.localServer) : kv().removeItem(LEGACY_LOCAL_SERVER),
        routes.relays.length > 1 ? kv().setItem(LEGACY_RELAYS, JSON.stringify(routes.relays)) : kv().removeItem(LEGACY_RELAYS),
      ]);
    },
    async clearCredentials(): Promise<void> {
      await Promise.all([secure().deleteItem(LEGACY_DEVICE_KEY), secure().deleteItem(LEGACY_DEVICE_ID), secure().deleteItem(LEGACY_E2E)]);
    },
    async clear(): Promise<void> {
      const results = await Promise.allSettled([
        secure().deleteItem(LEGACY_DEVICE_KEY),
        secure().deleteItem(LEGACY_DEVICE_ID),
        secure().deleteItem(LEGACY_E2E),
        kv().removeItem(LEGACY_SERVER),
        kv().removeItem(LEGACY_LOCAL_SERVER),
        kv().removeItem(LEGACY_RELAYS),
      ]);
      const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
      if (failed) throw failed.reason;
    },
  };
}
