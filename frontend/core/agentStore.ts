// The persistent list of paired agents: one index record in the key-value
// store and each agent's device key in the secure store. Every operation runs
// on one queue and re-reads the stored index, so it always sees what the
// previous one saved and never works from a stale copy.
import { platformPorts, type PlatformPorts } from "./platformPorts";

export const MAX_WARM_AGENTS = 10;

const INDEX_KEY = "zun.agents.index.v1";
const SECRET_KEY_PREFIX = "zun.agent.secret.";
// A key the agent asked to change to, kept beside the current one until the
// agent shows it holds it too; no device id can make it meet the other prefix.
const NEXT_SECRET_KEY_PREFIX = "zun.agent.next_secret.";
const DEFAULT_AGENT_NAME = "Hermes";

export const LEGACY_SERVER = "zun.server";
export const LEGACY_LOCAL_SERVER = "zun.local_server";
export const LEGACY_RELAYS = "zun.relays";
export const LEGACY_DEVICE_KEY = "zun.device_key";
export const LEGACY_E2E = "zun.e2e";
export const LEGACY_DEVICE_ID = "zun.device_id";

export interface RelayEntry {
  url: string;
  server_rtt_ms: number | null;
}

export interface AgentProfile {
  deviceId: string;
  agentName: string;
  server: string;
  localServer?: string;
  relays?: RelayEntry[];
  /** The agent's public key from the link it was paired with (base64url), when the link gave one. */
  agentKey?: string;
  e2e: boolean;
  addedAt: number;
  lastActiveAt: number;
  customLabel?: string | null;
}

export interface AgentIndexRecord {
  version: 1;
  order: string[];
  activeDeviceId: string | null;
  profiles: Record<string, AgentProfile>;
}

export interface StoredConnection {
  deviceId: string;
  deviceKey: string;
  /** A key change answered but not yet shown to have reached the agent. */
  nextDeviceKey?: string;
  e2e: boolean;
  server: string;
  localServer?: string;
  relays?: RelayEntry[];
}

export interface PairedAgentRecord {
  deviceId: string;
  deviceKey: string;
  server: string;
  e2e: boolean;
  localServer?: string | null;
  relays?: RelayEntry[] | null;
  agentName?: string | null;
  agentKey?: string | null;
}

export interface AgentWelcomeMeta {
  agentName?: unknown;
  server?: unknown;
  localServer?: string | null;
  relays?: RelayEntry[] | null;
}

export interface AgentStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export interface AgentStoreStorages {
  metaStorage?: AgentStorage;
  secretStorage?: AgentStorage;
}

// Storages that look up the ports at every call, so a later replacement of
// the ports is seen by a store built before it.
export function storagesOverPorts(ports: () => PlatformPorts): Required<AgentStoreStorages> {
  return {
    metaStorage: {
      getItem: (key) => ports().kv.getItem(key),
      setItem: (key, value) => ports().kv.setItem(key, value),
      removeItem: (key) => ports().kv.removeItem(key),
    },
    secretStorage: {
      getItem: (key) => ports().secureStore.getItem(key),
      setItem: (key, value) => ports().secureStore.setItem(key, value),
      removeItem: (key) => ports().secureStore.deleteItem(key),
    },
  };
}

const DEVICE_ID_PATTERN = /^[A-Za-z0-9._-]+$/;
const ONLY_DOTS = /^\.+$/;
const RESERVED_IDS = new Set(["__proto__", "constructor", "prototype"]);

export function sanitizeKeyId(id: unknown): string {
  // Ids become storage keys and, later, folder names: "." and ".." must never pass.
  if (typeof id !== "string" || !DEVICE_ID_PATTERN.test(id) || ONLY_DOTS.test(id) || RESERVED_IDS.has(id)) {
    throw new Error("invalid_device_id");
  }
  return id;
}

export function agentSecretKey(deviceId: string): string {
  return SECRET_KEY_PREFIX + sanitizeKeyId(deviceId);
}

export function agentNextSecretKey(deviceId: string): string {
  return NEXT_SECRET_KEY_PREFIX + sanitizeKeyId(deviceId);
}

export function displayAgentLabel(
  profile: Pick<AgentProfile, "agentName" | "customLabel"> | null | undefined,
  fallback = DEFAULT_AGENT_NAME,
): string {
  const custom = typeof profile?.customLabel === "string" ? profile.customLabel.trim() : "";
  if (custom) return custom;
  const name = typeof profile?.agentName === "string" ? profile.agentName.trim() : "";
  return name || fallback;
}

function hasText(value: unknown): value is string {
  return typeof value === "string" && value.trim().length > 0;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function invalidIndex(): Error {
  return new Error("invalid_agent_index");
}

function emptyIndex(): AgentIndexRecord {
  return { version: 1, order: [], activeDeviceId: null, profiles: {} };
}

function checkAgentIndex(index: unknown): AgentIndexRecord {
  const record = index as Partial<AgentIndexRecord> | null;
  if (
    typeof record !== "object" ||
    record === null ||
    record.version !== 1 ||
    !Array.isArray(record.order) ||
    record.order.length > MAX_WARM_AGENTS ||
    new Set(record.order).size !== record.order.length ||
    typeof record.profiles !== "object" ||
    record.profiles === null
  ) {
    throw invalidIndex();
  }
  const { order, profiles } = record as AgentIndexRecord;
  for (const id of order) {
    sanitizeKeyId(id);
    const profile = Object.hasOwn(profiles, id) ? profiles[id] : undefined;
    if (
      typeof profile !== "object" ||
      profile === null ||
      profile.deviceId !== id ||
      !hasText(profile.server) ||
      typeof profile.e2e !== "boolean" ||
      typeof profile.agentName !== "string" ||
      !isFiniteNumber(profile.addedAt) ||
      !isFiniteNumber(profile.lastActiveAt)
    ) {
      throw invalidIndex();
    }
  }
  const active = record.activeDeviceId;
  if (
    Object.keys(profiles).length !== order.length ||
    !(active === null || (typeof active === "string" && order.includes(active))) ||
    (active === null && order.length > 0)
  ) {
    throw invalidIndex();
  }
  return record as AgentIndexRecord;
}

export function parseAgentIndex(text: string): AgentIndexRecord {
  return checkAgentIndex(JSON.parse(text) as unknown);
}

export function parseLegacyRelays(text: string | null): RelayEntry[] | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? "null");
  } catch {
    return undefined;
  }
  if (!Array.isArray(parsed)) return undefined;
  return parsed.filter(
    (entry): entry is RelayEntry =>
      typeof entry === "object" &&
      entry !== null &&
      typeof entry.url === "string" &&
      (entry.server_rtt_ms === null || typeof entry.server_rtt_ms === "number"),
  );
}

function setOptional<K extends "localServer" | "relays" | "agentKey">(profile: AgentProfile, key: K, value: AgentProfile[K] | null | undefined): void {
  if (value === null || value === undefined) delete profile[key];
  else profile[key] = value;
}

export class AgentStore {
  private queue: Promise<unknown> = Promise.resolve();
  private readonly metaStorage: AgentStorage;
  private readonly secretStorage: AgentStorage;

  constructor(storages: AgentStoreStorages = {}) {
    const current = storagesOverPorts(() => platformPorts);
    this.metaStorage = storages.metaStorage ?? current.metaStorage;
    this.secretStorage = storages.secretStorage ?? current.secretStorage;
  }

  migrateLegacyIfNeeded(): Promise<AgentIndexRecord> {
    return this.serial(() => this.migrate());
  }

  listProfiles(): Promise<AgentProfile[]> {
    return this.serial(async () => {
      const index = await this.migrate();
      return index.order.map((id) => index.profiles[id] as AgentProfile);
    });
  }

  getActiveDeviceId(): Promise<string | null> {
    return this.serial(async () => (await this.migrate()).activeDeviceId);
  }

  getStoredConnection(deviceId: string): Promise<StoredConnection | null> {
    return this.serial(async () => {
      sanitizeKeyId(deviceId);
      return this.connection(await this.migrate(), deviceId);
    });
  }

  upsertPairedAgent(record: PairedAgentRecord, activate = true): Promise<void> {
    return this.serial(async () => {
      const id = sanitizeKeyId(record.deviceId);
      if (!hasText(record.server)) throw new Error("invalid_server");
      const index = await this.migrate();
      const old = Object.hasOwn(index.profiles, id) ? index.profiles[id] : undefined;
      if (!old && index.order.length >= MAX_WARM_AGENTS) throw new Error("max_agents_reached");
      await this.verifiedSecret(id, record.deviceKey);
      const now = Date.now();
      const profile: AgentProfile = {
        ...old,
        deviceId: id,
        agentName: hasText(record.agentName) ? record.agentName : (old?.agentName ?? DEFAULT_AGENT_NAME),
        server: record.server,
        e2e: record.e2e,
        addedAt: old?.addedAt ?? now,
        lastActiveAt: now,
      };
      setOptional(profile, "localServer", record.localServer);
      setOptional(profile, "relays", record.relays);
      if (hasText(record.agentKey)) profile.agentKey = record.agentKey;
      index.profiles[id] = profile;
      if (!old) index.order.push(id);
      if (activate || index.activeDeviceId === null) index.activeDeviceId = id;
      await this.save(index);
    });
  }

  updateAgentWelcomeMeta(deviceId: string, meta: AgentWelcomeMeta): Promise<void> {
    return this.update(deviceId, (profile) => {
      // A blank or non-text name from the agent keeps the one we know.
      if (hasText(meta.agentName)) profile.agentName = meta.agentName;
      // A server that is not text makes the index unreadable: the save check refuses it.
      if (meta.server !== undefined) profile.server = meta.server as string;
      if ("localServer" in meta) setOptional(profile, "localServer", meta.localServer);
      if ("relays" in meta) setOptional(profile, "relays", meta.relays);
    });
  }

  updateAgentKey(deviceId: string, deviceKey: string): Promise<void> {
    return this.serial(async () => {
      const index = await this.migrate();
      const profile = Object.hasOwn(index.profiles, deviceId) ? index.profiles[deviceId] : undefined;
      if (!profile) throw new Error("unknown_agent");
      await this.verifiedSecret(deviceId, deviceKey);
      profile.e2e = true;
      await this.save(index);
    });
  }

  /**
   * Keeps the key of a key change beside the current one. The agent may
   * switch the moment our answer reaches it, or never get the answer: until
   * one of the two is known, both keys are needed to reach it again.
   */
  stageAgentKey(deviceId: string, deviceKey: string): Promise<void> {
    return this.serial(async () => {
      const index = await this.migrate();
      if (!Object.hasOwn(index.profiles, sanitizeKeyId(deviceId))) throw new Error("unknown_agent");
      await this.verifiedWrite(agentNextSecretKey(deviceId), deviceKey);
    });
  }

  /** The agent holds the staged key: it becomes the current one. */
  promoteAgentKey(deviceId: string, deviceKey: string): Promise<void> {
    return this.serial(async () => {
      const index = await this.migrate();
      const profile = Object.hasOwn(index.profiles, sanitizeKeyId(deviceId)) ? index.profiles[deviceId] : undefined;
      if (!profile) throw new Error("unknown_agent");
      await this.verifiedSecret(deviceId, deviceKey);
      profile.e2e = true;
      await this.save(index);
      await this.removeNextSecret(deviceId, deviceKey);
    });
  }

  /** The agent still holds the current key: the staged one never reached it. */
  dropStagedAgentKey(deviceId: string, deviceKey: string): Promise<void> {
    return this.serial(() => this.removeNextSecret(deviceId, deviceKey));
  }

  setActiveAgent(deviceId: string): Promise<void> {
    return this.update(deviceId, (profile, index) => {
      index.activeDeviceId = deviceId;
      profile.lastActiveAt = Date.now();
    });
  }

  setCustomLabel(deviceId: string, label: string | null): Promise<void> {
    return this.update(deviceId, (profile) => {
      const trimmed = typeof label === "string" ? label.trim() : "";
      profile.customLabel = trimmed || null;
    });
  }

  reorderAgents(order: string[]): Promise<void> {
    return this.serial(async () => {
      const index = await this.migrate();
      const known = new Set(index.order);
      if (
        !Array.isArray(order) ||
        order.length !== index.order.length ||
        new Set(order).size !== order.length ||
        !order.every((id) => known.has(id))
      ) {
        throw new Error("invalid_agent_order");
      }
      index.order = [...order];
      await this.save(index);
    });
  }

  removeAgent(deviceId: string): Promise<void> {
    return this.serial(async () => {
      const id = sanitizeKeyId(deviceId);
      const index = await this.migrate();
      if (Object.hasOwn(index.profiles, id)) delete index.profiles[id];
      index.order = index.order.filter((entry) => entry !== id);
      if (index.activeDeviceId === id) index.activeDeviceId = index.order[0] ?? null;
      // The index stops naming the agent before its key goes.
      await this.save(index);
      await this.secretStorage.removeItem(agentSecretKey(id));
      await this.secretStorage.removeItem(agentNextSecretKey(id));
    });
  }

  /** Removes the staged key only when it is still the one named: a newer change keeps its own. */
  private async removeNextSecret(deviceId: string, deviceKey: string): Promise<void> {
    const key = agentNextSecretKey(deviceId);
    if ((await this.secretStorage.getItem(key)) === deviceKey) await this.secretStorage.removeItem(key);
  }

  private serial<T>(task: () => Promise<T>): Promise<T> {
    const run = this.queue.then(task, task);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async save(index: AgentIndexRecord): Promise<void> {
    // Never store what the next read would refuse: one bad frame must not
    // lock every later operation out.
    const text = JSON.stringify(index);
    checkAgentIndex(JSON.parse(text) as unknown);
    await this.metaStorage.setItem(INDEX_KEY, text);
  }

  private verifiedSecret(deviceId: string, deviceKey: unknown): Promise<void> {
    return this.verifiedWrite(agentSecretKey(deviceId), deviceKey);
  }

  private async verifiedWrite(key: string, deviceKey: unknown): Promise<void> {
    if (!hasText(deviceKey)) throw new Error("invalid_device_key");
    await this.secretStorage.setItem(key, deviceKey);
    if ((await this.secretStorage.getItem(key)) !== deviceKey) throw new Error("secret_readback_failed");
  }

  private async cleanupLegacy(): Promise<void> {
    for (const key of [LEGACY_SERVER, LEGACY_LOCAL_SERVER, LEGACY_RELAYS]) await this.metaStorage.removeItem(key);
    for (const key of [LEGACY_DEVICE_KEY, LEGACY_E2E, LEGACY_DEVICE_ID]) await this.secretStorage.removeItem(key);
  }

  private async migrate(): Promise<AgentIndexRecord> {
    const stored = await this.metaStorage.getItem(INDEX_KEY);
    if (stored !== null) {
      const index = parseAgentIndex(stored);
      const legacyId = await this.secretStorage.getItem(LEGACY_DEVICE_ID);
      if (legacyId !== null && index.order.includes(legacyId)) {
        if (await this.secretStorage.getItem(agentSecretKey(legacyId))) await this.cleanupLegacy();
      }
      return index;
    }
    const [legacyId, legacyKey, legacyE2e, legacyServer, legacyLocal, legacyRelays] = await Promise.all([
      this.secretStorage.getItem(LEGACY_DEVICE_ID),
      this.secretStorage.getItem(LEGACY_DEVICE_KEY),
      this.secretStorage.getItem(LEGACY_E2E),
      this.metaStorage.getItem(LEGACY_SERVER),
      this.metaStorage.getItem(LEGACY_LOCAL_SERVER),
      this.metaStorage.getItem(LEGACY_RELAYS),
    ]);
    const index = emptyIndex();
    // A legacy id that breaks the id rule is left where it is rather than
    // imported into an index that every later read would refuse.
    const importable = hasText(legacyId) && hasText(legacyKey) && hasText(legacyServer) && isAcceptedId(legacyId);
    if (!importable) {
      await this.save(index);
      return index;
    }
    const relays = parseLegacyRelays(legacyRelays);
    await this.verifiedSecret(legacyId, legacyKey);
    const now = Date.now();
    const profile: AgentProfile = {
      deviceId: legacyId,
      agentName: DEFAULT_AGENT_NAME,
      server: legacyServer,
      e2e: legacyE2e === "1",
      addedAt: now,
      lastActiveAt: now,
    };
    setOptional(profile, "localServer", legacyLocal || undefined);
    setOptional(profile, "relays", relays);
    index.order = [legacyId];
    index.activeDeviceId = legacyId;
    index.profiles[legacyId] = profile;
    await this.save(index);
    await this.cleanupLegacy();
    return index;
  }

  private async connection(index: AgentIndexRecord, deviceId: string): Promise<StoredConnection | null> {
    sanitizeKeyId(deviceId);
    const profile = Object.hasOwn(index.profiles, deviceId) ? index.profiles[deviceId] : undefined;
    if (!profile) return null;
    const deviceKey = await this.secretStorage.getItem(agentSecretKey(deviceId));
    if (!deviceKey) return null;
    const connection: StoredConnection = { deviceId, deviceKey, e2e: profile.e2e, server: profile.server };
    const nextDeviceKey = await this.secretStorage.getItem(agentNextSecretKey(deviceId));
    if (nextDeviceKey && nextDeviceKey !== deviceKey) connection.nextDeviceKey = nextDeviceKey;
    if (profile.localServer !== undefined) connection.localServer = profile.localServer;
    if (profile.relays !== undefined) connection.relays = profile.relays;
    return connection;
  }

  private update(deviceId: string, change: (profile: AgentProfile, index: AgentIndexRecord) => void): Promise<void> {
    return this.serial(async () => {
      sanitizeKeyId(deviceId);
      const index = await this.migrate();
      const profile = Object.hasOwn(index.profiles, deviceId) ? index.profiles[deviceId] : undefined;
      if (!profile) throw new Error("unknown_agent");
      change(profile, index);
      await this.save(index);
    });
  }
}

function isAcceptedId(id: string): boolean {
  try {
    sanitizeKeyId(id);
    return true;
  } catch {
    return false;
  }
}

export const agentStore = new AgentStore();
