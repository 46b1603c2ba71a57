import { describe, expect, it } from "vitest";
import { AgentStore, MAX_WARM_AGENTS, displayAgentLabel, sanitizeKeyId, type AgentIndexRecord, type AgentStorage } from "./agentStore";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "./platformPorts";

const INDEX_KEY = "zun.agents.index.v1";

class RecordingStorage implements AgentStorage {
  readonly entries = new Map<string, string>();
  constructor(
    private readonly name: string,
    private readonly log: string[],
  ) {}
  async getItem(key: string) {
    return this.entries.get(key) ?? null;
  }
  async setItem(key: string, value: string) {
    this.log.push(`${this.name}.set ${key}`);
    this.entries.set(key, value);
  }
  async removeItem(key: string) {
    this.log.push(`${this.name}.remove ${key}`);
    this.entries.delete(key);
  }
}

function fixture() {
  const log: string[] = [];
  const meta = new RecordingStorage("meta", log);
  const secret = new RecordingStorage("secret", log);
  const store = new AgentStore({ metaStorage: meta, secretStorage: secret });
  const index = () => JSON.parse(meta.entries.get(INDEX_KEY) ?? "null") as AgentIndexRecord;
  return { log, meta, secret, store, index };
}

const pairing = (deviceId: string, extra: Record<string, unknown> = {}) => ({
  deviceId,
  deviceKey: `key-${deviceId}`,
  server: `wss://relay.example/${deviceId}`,
  e2e: true,
  ...extra,
});

describe("first run and legacy import", () => {
  it("saves and returns the empty index when nothing is stored", async () => {
    const { store, index } = fixture();
    expect(await store.migrateLegacyIfNeeded()).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
    expect(index()).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
  });

  it("imports the single-agent layout, copies the key and removes all six legacy keys", async () => {
    const { store, meta, secret, log, index } = fixture();
    secret.entries.set("zun.device_id", "dev1");
    secret.entries.set("zun.device_key", "k1");
    secret.entries.set("zun.e2e", "1");
    meta.entries.set("zun.server", "wss://relay.example/ws");
    meta.entries.set("zun.local_server", "ws://192.168.1.5:8765");
    meta.entries.set("zun.relays", JSON.stringify([{ url: "wss://a", server_rtt_ms: 12 }, { url: "wss://b" }, { url: "wss://c", server_rtt_ms: null }]));
    const result = await store.migrateLegacyIfNeeded();
    expect(result.order).toEqual(["dev1"]);
    expect(result.activeDeviceId).toBe("dev1");
    expect(result.profiles.dev1).toMatchObject({
      deviceId: "dev1",
      agentName: "Hermes",
      server: "wss://relay.example/ws",
      localServer: "ws://192.168.1.5:8765",
      relays: [
        { url: "wss://a", server_rtt_ms: 12 },
        { url: "wss://c", server_rtt_ms: null },
      ],
      e2e: true,
    });
    expect(index()).toEqual(result);
    expect(secret.entries.get("zun.agent.secret.dev1")).toBe("k1");
    expect([...meta.entries.keys()]).toEqual([INDEX_KEY]);
    expect([...secret.entries.keys()]).toEqual(["zun.agent.secret.dev1"]);
    // The key is in its new place before the index names it; clean-up comes last.
    expect(log.indexOf("secret.set zun.agent.secret.dev1")).toBeLessThan(log.indexOf(`meta.set ${INDEX_KEY}`));
    expect(log.slice(-6)).toEqual([
      "meta.remove zun.server",
      "meta.remove zun.local_server",
      "meta.remove zun.relays",
      "secret.remove zun.device_key",
      "secret.remove zun.e2e",
      "secret.remove zun.device_id",
    ]);
  });

  it("imports without relays when the legacy relays are not JSON, and e2e only for \"1\"", async () => {
    const { store, meta, secret } = fixture();
    secret.entries.set("zun.device_id", "dev1");
    secret.entries.set("zun.device_key", "k1");
    secret.entries.set("zun.e2e", "true");
    meta.entries.set("zun.server", "wss://relay.example/ws");
    meta.entries.set("zun.relays", "{not json");
    const profile = (await store.migrateLegacyIfNeeded()).profiles.dev1;
    expect(profile).not.toHaveProperty("relays");
    expect(profile).not.toHaveProperty("localServer");
    expect(profile?.e2e).toBe(false);
  });

  it("leaves a legacy agent with a bad id where it is and saves the empty index", async () => {
    const { store, meta, secret, index } = fixture();
    secret.entries.set("zun.device_id", "../evil");
    secret.entries.set("zun.device_key", "k1");
    meta.entries.set("zun.server", "wss://relay.example/ws");
    expect((await store.migrateLegacyIfNeeded()).order).toEqual([]);
    expect(index().order).toEqual([]);
    expect(secret.entries.get("zun.device_id")).toBe("../evil");
    expect(meta.entries.get("zun.server")).toBe("wss://relay.example/ws");
  });

  it("finishes an interrupted clean-up once the imported key is in its new place", async () => {
    const { store, secret } = fixture();
    await store.upsertPairedAgent(pairing("dev1"));
    secret.entries.set("zun.device_id", "dev1");
    secret.entries.set("zun.device_key", "old");
    await store.listProfiles();
    expect(secret.entries.has("zun.device_id")).toBe(false);
    expect(secret.entries.has("zun.device_key")).toBe(false);
  });
});

describe("stored index rules", () => {
  const profile = (id: string) => ({ deviceId: id, agentName: "A", server: "wss://s", e2e: true, addedAt: 1, lastActiveAt: 1 });
  const valid = (): AgentIndexRecord => ({ version: 1, order: ["a", "b"], activeDeviceId: "a", profiles: { a: profile("a"), b: profile("b") } });
  const eleven = Array.from({ length: 11 }, (_, i) => `d${i}`);

  it.each<[string, unknown, string]>([
    ["version 2", { ...valid(), version: 2 }, "invalid_agent_index"],
    ["eleven ids", { version: 1, order: eleven, activeDeviceId: "d0", profiles: Object.fromEntries(eleven.map((id) => [id, profile(id)])) }, "invalid_agent_index"],
    ["a duplicate id", { ...valid(), order: ["a", "a"] }, "invalid_agent_index"],
    ["an extra profile", { ...valid(), order: ["a"] }, "invalid_agent_index"],
    ["an active id missing from order", { ...valid(), activeDeviceId: "z" }, "invalid_agent_index"],
    ["no active agent with agents stored", { ...valid(), activeDeviceId: null }, "invalid_agent_index"],
    ["a profile under the wrong id", { ...valid(), profiles: { a: profile("a"), b: profile("a") } }, "invalid_agent_index"],
    ["a blank server", { ...valid(), profiles: { a: profile("a"), b: { ...profile("b"), server: " " } } }, "invalid_agent_index"],
    ["a non-boolean e2e", { ...valid(), profiles: { a: profile("a"), b: { ...profile("b"), e2e: "yes" } } }, "invalid_agent_index"],
    ["an infinite time", { ...valid(), profiles: { a: profile("a"), b: { ...profile("b"), addedAt: null } } }, "invalid_agent_index"],
    ["null profiles", { ...valid(), profiles: null }, "invalid_agent_index"],
    ["an id with a slash", { ...valid(), order: ["a/b"], activeDeviceId: "a/b", profiles: { "a/b": profile("a/b") } }, "invalid_device_id"],
  ])("refuses an index with %s and leaves it as stored", async (_name, stored, code) => {
    const { store, meta } = fixture();
    const text = JSON.stringify(stored);
    meta.entries.set(INDEX_KEY, text);
    await expect(store.listProfiles()).rejects.toThrow(code);
    await expect(store.upsertPairedAgent(pairing("c"))).rejects.toThrow(code);
    expect(meta.entries.get(INDEX_KEY)).toBe(text);
  });

  it("passes a JSON syntax error on", async () => {
    const { store, meta } = fixture();
    meta.entries.set(INDEX_KEY, "{oops");
    await expect(store.getActiveDeviceId()).rejects.toThrow(SyntaxError);
  });
});

describe("device ids and labels", () => {
  it.each(["__proto__", "constructor", "prototype", "has space", "", ".", "..", "a/b", 7, null])("refuses %j", (id) => {
    expect(() => sanitizeKeyId(id)).toThrow("invalid_device_id");
  });

  it.each(["dev-1", "a.b_c", "...a"])("accepts %j unchanged", (id) => {
    expect(sanitizeKeyId(id)).toBe(id);
  });

  it.each([
    [{ agentName: "Bot", customLabel: "  Mine " }, "Mine"],
    [{ agentName: " Bot ", customLabel: "   " }, "Bot"],
    [{ agentName: "", customLabel: null }, "Hermes"],
  ])("labels %j as %s", (profile, label) => {
    expect(displayAgentLabel(profile)).toBe(label);
  });

  it("uses the caller's fallback", () => {
    expect(displayAgentLabel(null, "Агент")).toBe("Агент");
  });
});

describe("pairing agents", () => {
  it("refuses an eleventh agent but re-pairs a known one keeping addedAt and customLabel", async () => {
    const { store, index } = fixture();
    for (let i = 0; i < MAX_WARM_AGENTS; i += 1) await store.upsertPairedAgent(pairing(`d${i}`, { agentName: `A${i}` }), false);
    await expect(store.upsertPairedAgent(pairing("d10"))).rejects.toThrow("max_agents_reached");
    await store.setCustomLabel("d3", "  Office ");
    const before = index().profiles.d3!;
    await new Promise((resolve) => setTimeout(resolve, 2));
    await store.upsertPairedAgent(pairing("d3", { deviceKey: "new", server: "wss://other", localServer: undefined, agentName: "  " }));
    const after = index();
    expect(after.order).toHaveLength(10);
    expect(after.activeDeviceId).toBe("d3");
    expect(after.profiles.d3).toMatchObject({ addedAt: before.addedAt, customLabel: "Office", agentName: "A3", server: "wss://other" });
    expect(after.profiles.d3!.lastActiveAt).toBeGreaterThan(before.lastActiveAt);
    expect(await store.getStoredConnection("d3")).toEqual({ deviceId: "d3", deviceKey: "new", e2e: true, server: "wss://other" });
  });

  it("activates only on request, or when no agent is active", async () => {
    const { store } = fixture();
    await store.upsertPairedAgent(pairing("a"), false);
    await store.upsertPairedAgent(pairing("b"), false);
    expect(await store.getActiveDeviceId()).toBe("a");
    await store.upsertPairedAgent(pairing("c"));
    expect(await store.getActiveDeviceId()).toBe("c");
  });

  it.each([
    [{ deviceId: "bad id" }, "invalid_device_id"],
    [{ server: "  " }, "invalid_server"],
    [{ deviceKey: " " }, "invalid_device_key"],
  ])("refuses %j with %s and saves nothing", async (change, code) => {
    const { store, meta } = fixture();
    await expect(store.upsertPairedAgent(pairing("a", change))).rejects.toThrow(code);
    expect(meta.entries.has(INDEX_KEY)).toBe(code !== "invalid_device_id" && code !== "invalid_server");
    expect(JSON.parse(meta.entries.get(INDEX_KEY) ?? '{"order":[]}').order).toEqual([]);
  });

  it("writes and reads back the key before saving the index, and fails on a differing read-back", async () => {
    const { store, secret, log, index } = fixture();
    await store.upsertPairedAgent(pairing("a"));
    expect(log.filter((line) => !line.startsWith("meta.remove") && !line.startsWith("secret.remove"))).toEqual([
      `meta.set ${INDEX_KEY}`, // the empty index of the first run
      "secret.set zun.agent.secret.a",
      `meta.set ${INDEX_KEY}`,
    ]);
    secret.getItem = async () => "something else";
    await expect(store.upsertPairedAgent(pairing("b"))).rejects.toThrow("secret_readback_failed");
    await expect(store.updateAgentKey("a", "k2")).rejects.toThrow("secret_readback_failed");
    expect(index().order).toEqual(["a"]);
  });

  it("passes a secure-store failure on unchanged", async () => {
    const { store, secret } = fixture();
    secret.setItem = async () => {
      throw new Error("keyring: permission denied");
    };
    await expect(store.upsertPairedAgent(pairing("a"))).rejects.toThrow("keyring: permission denied");
  });
});

describe("updating agents", () => {
  async function paired() {
    const f = fixture();
    await f.store.upsertPairedAgent(pairing("a", { localServer: "ws://10.0.0.2:1", relays: [{ url: "wss://r", server_rtt_ms: 5 }] }));
    await f.store.upsertPairedAgent(pairing("b"), false);
    await f.store.upsertPairedAgent(pairing("c"), false);
    return f;
  }

  it("applies a welcome: names, server, local server and relays", async () => {
    const { store, index } = await paired();
    await store.updateAgentWelcomeMeta("a", { agentName: "Atlas", server: "wss://relay2/a", localServer: null, relays: [] });
    expect(index().profiles.a).toMatchObject({ agentName: "Atlas", server: "wss://relay2/a", relays: [] });
    expect(index().profiles.a).not.toHaveProperty("localServer");
  });

  it("saves an empty welcome unchanged", async () => {
    const { store, meta, log } = await paired();
    const before = meta.entries.get(INDEX_KEY);
    log.length = 0;
    await store.updateAgentWelcomeMeta("a", {});
    expect(meta.entries.get(INDEX_KEY)).toBe(before);
    expect(log).toEqual([`meta.set ${INDEX_KEY}`]);
  });

  it("refuses a welcome that would make the index unreadable and ignores a blank or non-text name", async () => {
    const { store, meta, index } = await paired();
    const before = meta.entries.get(INDEX_KEY);
    await expect(store.updateAgentWelcomeMeta("a", { server: 42 })).rejects.toThrow("invalid_agent_index");
    await expect(store.updateAgentWelcomeMeta("a", { server: "  " })).rejects.toThrow("invalid_agent_index");
    expect(meta.entries.get(INDEX_KEY)).toBe(before);
    await store.updateAgentWelcomeMeta("a", { agentName: 42 });
    await store.updateAgentWelcomeMeta("a", { agentName: "   " });
    expect(index().profiles.a?.agentName).toBe("Hermes");
    expect(await store.listProfiles()).toHaveLength(3);
  });

  it.each([
    ["updateAgentWelcomeMeta", (s: AgentStore) => s.updateAgentWelcomeMeta("zz", {})],
    ["setActiveAgent", (s: AgentStore) => s.setActiveAgent("zz")],
    ["setCustomLabel", (s: AgentStore) => s.setCustomLabel("zz", "x")],
    ["updateAgentKey", (s: AgentStore) => s.updateAgentKey("zz", "k")],
  ])("%s of an unknown agent fails with unknown_agent", async (_name, operation) => {
    const { store } = await paired();
    await expect(operation(store)).rejects.toThrow("unknown_agent");
  });

  it("switches the active agent, labels, rekeys and reorders", async () => {
    const { store, index, secret } = await paired();
    await store.setActiveAgent("b");
    await store.setCustomLabel("b", "   ");
    await store.updateAgentKey("c", "k-new");
    await store.reorderAgents(["c", "a", "b"]);
    const result = index();
    expect(result.activeDeviceId).toBe("b");
    expect(result.profiles.b?.customLabel).toBeNull();
    expect(result.order).toEqual(["c", "a", "b"]);
    expect(secret.entries.get("zun.agent.secret.c")).toBe("k-new");
  });

  it.each([[["a", "b"]], [["a", "b", "b"]], [["a", "b", "x"]], [["a", "b", "c", "d"]]])("refuses the order %j", async (order) => {
    const { store } = await paired();
    await expect(store.reorderAgents(order)).rejects.toThrow("invalid_agent_order");
  });

  it("keeps a key change's key beside the current one until it is promoted or dropped", async () => {
    const { store, index, secret } = await paired();
    await expect(store.stageAgentKey("zz", "k")).rejects.toThrow("unknown_agent");
    await store.stageAgentKey("a", "key-next");
    // Both keys are there for the next hello, the current one first.
    expect(await store.getStoredConnection("a")).toMatchObject({ deviceKey: "key-a", nextDeviceKey: "key-next" });
    // Only the key named is settled: a newer change keeps its own.
    await store.dropStagedAgentKey("a", "key-older");
    expect((await store.getStoredConnection("a"))?.nextDeviceKey).toBe("key-next");
    await store.promoteAgentKey("a", "key-next");
    expect(await store.getStoredConnection("a")).toMatchObject({ deviceKey: "key-next", e2e: true });
    expect((await store.getStoredConnection("a"))?.nextDeviceKey).toBeUndefined();
    expect(secret.entries.has("zun.agent.next_secret.a")).toBe(false);

    await store.stageAgentKey("b", "key-b2");
    await store.dropStagedAgentKey("b", "key-b2");
    expect(await store.getStoredConnection("b")).toMatchObject({ deviceKey: "key-b" });
    expect((await store.getStoredConnection("b"))?.nextDeviceKey).toBeUndefined();
    expect(index().order).toEqual(["a", "b", "c"]);

    secret.getItem = async () => "something else";
    await expect(store.stageAgentKey("c", "key-c2")).rejects.toThrow("secret_readback_failed");
  });

  it("removes agents: the index first, then the key, and the next agent takes over", async () => {
    const { store, index, secret, log } = await paired();
    log.length = 0;
    await store.removeAgent("a");
    expect(log).toEqual([`meta.set ${INDEX_KEY}`, "secret.remove zun.agent.secret.a", "secret.remove zun.agent.next_secret.a"]);
    expect(index()).toMatchObject({ order: ["b", "c"], activeDeviceId: "b" });
    expect(secret.entries.has("zun.agent.secret.a")).toBe(false);
    await store.removeAgent("unknown");
    await store.removeAgent("b");
    await store.removeAgent("c");
    expect(index()).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
    expect(await store.getStoredConnection("a")).toBeNull();
  });

  it("answers no connection for a missing key", async () => {
    const { store, secret } = await paired();
    secret.entries.delete("zun.agent.secret.b");
    expect(await store.getStoredConnection("b")).toBeNull();
    await expect(store.getStoredConnection("../x")).rejects.toThrow("invalid_device_id");
    expect(await store.getStoredConnection("a")).toEqual({
      deviceId: "a",
      deviceKey: "key-a",
      e2e: true,
      server: "wss://relay.example/a",
      localServer: "ws://10.0.0.2:1",
      relays: [{ url: "wss://r", server_rtt_ms: 5 }],
    });
  });
});

describe("queue and ports", () => {
  it("runs operations one after another and a failure does not block the next", async () => {
    const { store } = fixture();
    const results = await Promise.allSettled([
      store.upsertPairedAgent(pairing("a")),
      store.setActiveAgent("missing"),
      store.upsertPairedAgent(pairing("b")),
      store.listProfiles(),
    ]);
    expect(results.map((r) => r.status)).toEqual(["fulfilled", "rejected", "fulfilled", "fulfilled"]);
    const listed = results[3] as PromiseFulfilledResult<{ deviceId: string }[]>;
    expect(listed.value.map((p) => p.deviceId)).toEqual(["a", "b"]);
  });

  it("the default storages follow the current ports, also for a store made earlier", async () => {
    const original = platformPorts;
    const store = new AgentStore();
    const replacement = createMemoryPlatformPorts();
    setPlatformPorts(replacement);
    try {
      await store.upsertPairedAgent(pairing("a"));
      expect(await replacement.kv.getItem(INDEX_KEY)).toContain('"a"');
      expect(await replacement.secureStore.getItem("zun.agent.secret.a")).toBe("key-a");
      expect(await original.kv.getItem(INDEX_KEY)).toBeNull();
    } finally {
      setPlatformPorts(original);
    }
  });
});
