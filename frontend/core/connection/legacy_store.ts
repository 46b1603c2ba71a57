// Store-less mode: one agent kept under the single-agent keys of earlier
// versions, secrets in the secure store and routes in the key-value store.
import { parseLegacyRelays, platformPorts } from "./deps";
import type { AgentConnectionStore, PairedRecord, RouteUpdate, StoredConnection } from "./types";

const DEVICE_KEY = "zun.device_key";
const DEVICE_ID = "zun.device_id";
const E2E = "zun.e2e";
const SERVER = "zun.server";
const LOCAL_SERVER = "zun.local_server";
const RELAYS = "zun.relays";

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
        secure().getItem(DEVICE_KEY),
        secure().getItem(DEVICE_ID),
        secure().getItem(E2E),
        kv().getItem(SERVER),
        kv().getItem(LOCAL_SERVER),
        kv().getItem(RELAYS),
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
        secure().setItem(DEVICE_KEY, record.deviceKey),
        secure().setItem(DEVICE_ID, record.deviceId),
        record.e2e ? secure().setItem(E2E, "1") : secure().deleteItem(E2E),
        kv().setItem(SERVER, record.server),
      ]);
    },
    async updateKey(deviceKey: string): Promise<void> {
      await Promise.all([secure().setItem(DEVICE_KEY, deviceKey), secure().setItem(E2E, "1")]);
    },
    async updateRoutes(routes: RouteUpdate): Promise<void> {
      await Promise.all([
        routes.server !== undefined ? kv().setItem(SERVER, routes.server) : Promise.resolve(),
        routes.localServer ? kv().setItem(LOCAL_SERVER, routes.localServer) : kv().removeItem(LOCAL_SERVER),
        routes.relays.length > 1 ? kv().setItem(RELAYS, JSON.stringify(routes.relays)) : kv().removeItem(RELAYS),
      ]);
    },
    async clearCredentials(): Promise<void> {
      await Promise.all([secure().deleteItem(DEVICE_KEY), secure().deleteItem(DEVICE_ID), secure().deleteItem(E2E)]);
    },
    async clear(): Promise<void> {
      const results = await Promise.allSettled([
        secure().deleteItem(DEVICE_KEY),
        secure().deleteItem(DEVICE_ID),
        secure().deleteItem(E2E),
        kv().removeItem(SERVER),
        kv().removeItem(LOCAL_SERVER),
        kv().removeItem(RELAYS),
      ]);
      const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
      if (failed) throw failed.reason;
    },
  };
}
