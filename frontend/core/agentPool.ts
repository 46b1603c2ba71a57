// Every paired agent side by side: one slot per agent with its own
// connection, outbox and view state. The pool's only timer asks again for a
// history page that failed; it persists nothing itself: the agent index lives
// in the agent store and messages only in memory.

import type { ChatMessage } from "./chatMessage";
import { writeHeldPicture } from "./agentMedia";
import { AgentStore, agentStore, MAX_WARM_AGENTS, type AgentProfile, type StoredConnection } from "./agentStore";
import { HeldPictures } from "./heldPictures";
import { mergeQueuedReply } from "./history";
import { askOlderHistory } from "./olderHistory";
import { CURRENT_HISTORY, forgetCurrentHistoryWait, retryCurrentHistory, scheduleWithTimeout } from "./currentHistory";
import { besideOwnMessages, ownMessageWithId } from "./ownMessages";
import type { Outbox, OutboxEntry } from "./outbox";
import { registerSlotOutboxResolver, refreshActiveOutboxDelegate } from "./outboxDelegate";
import { persistAgentMedia, reduceSocketEvent } from "./poolReducer";
import type { AgentSlot, AgentViewState, PoolSocket, PoolSocketEvent, ScheduleTimer } from "./poolTypes";
import { showOutboxEntries, withUploadProgress } from "./outboxBubbles";
import { createDeviceOutbox, disposeDeviceOutbox, kvOutboxStorage, outboxListeners, type OutboxFileHooks } from "./socketOutbox";
import {
  registerActiveSocketDelegate,
  refreshActiveSocketDelegate,
  ZunSocket,
  type AgentConnectionStore,
  type PairedRecord,
  type RouteUpdate,
} from "./connection";
import { errorMessage } from "./errorMessage";

export type { AgentConnectionStore, ConnectionState, PoolFrame, PoolSocket, SessionItem, AgentViewState, AgentSlot } from "./poolTypes";

export interface AgentPoolOptions {
  store?: AgentStore;
  createSocket?: (connectionStore: AgentConnectionStore) => PoolSocket;
  createOutbox?: (deviceId: string, socket: PoolSocket) => Outbox;
  persistMedia?: (deviceId: string, event: PoolSocketEvent) => Promise<ChatMessage | null>;
  /** Words for a file of the person's message that cannot go. */
  describeFileFailure?: OutboxFileHooks["describeFailure"];
  /** Where pictures past the memory budget go. */
  heldPictures?: HeldPictures;
  /** One clock for the pool, its reducer and the controller. */
  now?: () => number;
  /** The timer that asks again for a history page that failed. */
  schedule?: ScheduleTimer;
}

export { CURRENT_HISTORY };

export function createAgentViewState(): AgentViewState {
  return {
    connection: "disconnected",
    rtt: null,
    activeServer: "",
    welcome: null,
    liveState: null,
    messages: [],
    sessions: [],
    activeSessionKey: "",
    openedSession: "",
    typing: false,
    unreadCount: 0,
    requestedHistory: new Map(),
    sessionEpoch: 0,
    pageEpoch: -1,
    oldestRowTs: null,
    hasOlderHistory: false,
    olderRequest: null,
    historyFailure: null,
    retiredSessionKeys: new Set(),
    offlineReason: null,
    frameRefused: false,
  };
}

export function createAgentConnectionStore(deviceId: string, store: AgentStore): AgentConnectionStore {
  return {
    load: () => store.getStoredConnection(deviceId),
    savePaired: async (record) => {
      if (record.deviceId !== deviceId) throw new Error("device_identity_mismatch");
      await store.upsertPairedAgent(record, false);
    },
    updateKey: (key) => store.updateAgentKey(deviceId, key),
    stageKey: (key) => store.stageAgentKey(deviceId, key),
    promoteKey: (key) => store.promoteAgentKey(deviceId, key),
    dropStagedKey: (key) => store.dropStagedAgentKey(deviceId, key),
    updateRoutes: (routes) => store.updateAgentWelcomeMeta(deviceId, routes),
    clear: () => store.removeAgent(deviceId),
  };
}

// Keeps a pairing's record in memory until the pairing is confirmed, then
// hands every operation to the agent's own store.
class StagingConnectionStore implements AgentConnectionStore {
  private record: StoredConnection | null = null;
  private target: AgentConnectionStore | null = null;

  kept(): StoredConnection | null {
    return this.record;
  }

  switchTo(target: AgentConnectionStore): void {
    this.target = target;
  }

  async load(): Promise<StoredConnection | null> {
    return this.target ? this.target.load() : this.record;
  }

  async savePaired(record: PairedRecord): Promise<unknown> {
    if (this.target) return this.target.savePaired(record);
    this.record = { ...record };
    return undefined;
  }

  async updateKey(deviceKey: string): Promise<unknown> {
    if (this.target) return this.target.updateKey(deviceKey);
    if (!this.record) throw new Error("pairing_required");
    this.record = { ...this.record, deviceKey, e2e: true };
    return undefined;
  }

  // Before the pairing is confirmed there is no old key to keep: a key
  // change replaces the kept one at once.
  async stageKey(deviceKey: string): Promise<unknown> {
    if (this.target) return this.target.stageKey ? this.target.stageKey(deviceKey) : this.target.updateKey(deviceKey);
    return this.updateKey(deviceKey);
  }

  async promoteKey(deviceKey: string): Promise<unknown> {
    if (this.target?.promoteKey) return this.target.promoteKey(deviceKey);
    return this.updateKey(deviceKey);
  }

  async dropStagedKey(deviceKey: string): Promise<unknown> {
    return this.target?.dropStagedKey?.(deviceKey);
  }

  async updateRoutes(routes: RouteUpdate): Promise<unknown> {
    if (this.target) return this.target.updateRoutes(routes);
    if (!this.record) return undefined;
    const next: StoredConnection = { ...this.record, relays: routes.relays };
    if (routes.server !== undefined) next.server = routes.server;
    if (routes.localServer === null) delete next.localServer;
    else if (routes.localServer !== undefined) next.localServer = routes.localServer;
    this.record = next;
    return undefined;
  }

  async clear(): Promise<unknown> {
    if (this.target) return this.target.clear();
    this.record = null;
    return undefined;
  }
}

function logWarn(what: string, error: unknown): void {
  console.warn(`[Zun] ${what}:`, errorMessage(error));
}

export class AgentPool {
  readonly slots = new Map<string, AgentSlot>();
  order: string[] = [];
  activeDeviceId: string | null = null;
  liveOwnerDeviceId: string | null = null;
  readonly store: AgentStore;
  readonly createSocket: (connectionStore: AgentConnectionStore) => PoolSocket;
  readonly createOutbox: (deviceId: string, socket: PoolSocket) => Outbox;
  readonly persistMedia: (deviceId: string, event: PoolSocketEvent) => Promise<ChatMessage | null>;
  readonly now: () => number;
  readonly schedule: ScheduleTimer;
  readonly heldPictures: HeldPictures;
  readonly listeners = new Set<() => void>();
  readonly cleanup = new Map<string, () => void>();
  readonly approvalIds = new Map<AgentSlot, Set<string>>();
  bootFlight: Promise<void> | null = null;
  booted = false;
  pairing = false;

  constructor(options: AgentPoolOptions = {}) {
    this.store = options.store ?? agentStore;
    this.createSocket = options.createSocket ?? ((store) => new ZunSocket(store));
    const hooks: OutboxFileHooks = {
      progress: (entry, index, percent) => this.showUploadProgress(entry.message.id, index, percent),
    };
    if (options.describeFileFailure) hooks.describeFailure = options.describeFileFailure;
    this.createOutbox =
      options.createOutbox ?? ((deviceId, socket) => createDeviceOutbox(deviceId, socket, kvOutboxStorage, hooks));
    this.now = options.now ?? Date.now;
    this.schedule = options.schedule ?? scheduleWithTimeout;
    this.persistMedia = options.persistMedia ?? ((deviceId, event) => persistAgentMedia(deviceId, event, this.now()));
    this.heldPictures = options.heldPictures ?? new HeldPictures(writeHeldPicture);
  }

  boot(deviceName: string): Promise<void> {
    if (this.bootFlight) return this.bootFlight;
    if (this.booted) return Promise.resolve();
    const flight = this.bootOnce(deviceName).finally(() => {
      if (this.bootFlight === flight) this.bootFlight = null;
    });
    this.bootFlight = flight;
    return flight;
  }

  private async bootOnce(deviceName: string): Promise<void> {
    const index = await this.store.migrateLegacyIfNeeded();
    this.order = [...index.order];
    this.activeDeviceId = index.activeDeviceId;
    for (const deviceId of this.order) {
      const profile = index.profiles[deviceId];
      if (!profile) continue;
      this.mount(profile, this.createSocket(createAgentConnectionStore(deviceId, this.store)));
    }
    registerSlotOutboxResolver((deviceId) =>
      deviceId ? this.slots.get(deviceId)?.outbox : this.getActiveSlot()?.outbox,
    );
    registerActiveSocketDelegate(() => (this.getActiveSlot()?.socket as ZunSocket | undefined) ?? null);
    this.booted = true;
    for (const slot of this.slots.values()) slot.socket.connect(deviceName).catch(() => {});
    this.notify();
  }

  getSlot(deviceId: string): AgentSlot | undefined {
    return this.slots.get(deviceId);
  }

  getActiveSlot(): AgentSlot | undefined {
    return this.activeDeviceId === null ? undefined : this.slots.get(this.activeDeviceId);
  }

  getSocket(deviceId: string): PoolSocket | undefined {
    return this.slots.get(deviceId)?.socket;
  }

  getSlotOutbox(deviceId: string): Outbox | undefined {
    return this.slots.get(deviceId)?.outbox;
  }

  approvalIdsOf(slot: AgentSlot): Set<string> {
    let ids = this.approvalIds.get(slot);
    if (!ids) {
      ids = new Set();
      this.approvalIds.set(slot, ids);
    }
    return ids;
  }

  statusByAgent(): { agentId: string; online: boolean; unread: number; pendingApprovals: number }[] {
    return [...this.slots.values()].map((slot) => ({
      agentId: slot.deviceId,
      online: slot.state.connection === "connected",
      unread: slot.state.unreadCount,
      pendingApprovals: this.approvalIdsOf(slot).size,
    }));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(): void {
    refreshActiveSocketDelegate();
    refreshActiveOutboxDelegate();
    for (const listener of [...this.listeners]) listener();
  }

  receive(slot: AgentSlot, event: PoolSocketEvent): void {
    if (reduceSocketEvent(this, slot, event)) this.notify();
  }

  append(slot: AgentSlot, message: ChatMessage): void {
    const { messages } = slot.state;
    // The person's message is shown as it is, whoever repeats its id.
    if (message.role === "user" && ownMessageWithId(messages, message.id) !== undefined) return;
    slot.state.messages = mergeQueuedReply(messages, { ...besideOwnMessages(messages, message), arrivedLive: true });
  }

  settlePictures(): void {
    this.heldPictures.settle(this.slots.values(), () => this.notify());
  }

  rotateSession(slot: AgentSlot, newKey: string): void {
    const { state } = slot;
    const oldKey = state.activeSessionKey;
    state.retiredSessionKeys.add(oldKey);
    state.sessionEpoch++;
    state.activeSessionKey = newKey;
    this.approvalIdsOf(slot).clear();
    const oldRows = `db-${oldKey}-`;
    state.messages = state.messages.filter((m) => !m.id.startsWith(oldRows) && !m.actionFrame);
  }

  /**
   * Asks the agent for the page of its history before the oldest row shown.
   * False, and nothing sent, when the agent said there is none, when a page
   * is already on its way, or when the agent cannot be reached.
   */
  requestOlderHistory(deviceId: string): boolean {
    const slot = this.slots.get(deviceId);
    if (!slot || !askOlderHistory(slot, slot.state.requestedHistory.has(CURRENT_HISTORY), this.now())) return false;
    this.notify();
    return true;
  }

  /** Asks the agent again now for the newest page that failed; false when it cannot be asked. */
  retryHistory(deviceId: string): boolean {
    const slot = this.slots.get(deviceId);
    return slot !== undefined && retryCurrentHistory(this, slot);
  }

  /** The person has read that a frame of the agent's was refused. */
  dismissRefusedFrame(deviceId: string): void {
    const slot = this.slots.get(deviceId);
    if (!slot?.state.frameRefused) return;
    slot.state.frameRefused = false;
    this.notify();
  }

  beginNewSession(deviceId: string): void {
    const slot = this.slots.get(deviceId);
    if (slot) slot.state.newSessionPending = true;
  }

  /** The "/new" never left: a later agent message must not end the conversation. */
  cancelNewSession(deviceId: string): void {
    const slot = this.slots.get(deviceId);
    if (slot) slot.state.newSessionPending = false;
  }

  setActive(deviceId: string): boolean {
    const slot = this.slots.get(deviceId);
    if (!slot) return false;
    this.activeDeviceId = deviceId;
    slot.state.unreadCount = 0;
    this.store.setActiveAgent(deviceId).catch((error) => logWarn("active agent not stored", error));
    try {
      slot.socket.markPushRead();
    } catch {
      // A read notice is only a courtesy to the agent.
    }
    this.notify();
    return true;
  }

  async pairNewAgent(
    server: string,
    ticket: string,
    deviceName: string,
    room?: string | null,
    spk?: string | null,
    becomesActive: () => boolean = () => true,
  ): Promise<AgentSlot> {
    if (this.order.length >= MAX_WARM_AGENTS) throw new Error("max_agents_reached");
    if (this.pairing) throw new Error("pairing_in_progress");
    this.pairing = true;
    const staging = new StagingConnectionStore();
    const socket = this.createSocket(staging);
    let stored = false;
    try {
      const welcome = await socket.pair(server, ticket, deviceName, room, spk);
      const record = staging.kept();
      const deviceId = typeof welcome.device_id === "string" ? welcome.device_id : "";
      if (!record || record.deviceId !== deviceId) throw new Error("pairing_identity_mismatch");

      const existing = this.slots.get(deviceId);
      // An agent that lost its pairing ("unauthorized") waits in "pairing":
      // pairing it again replaces its slot and keeps its place and label.
      const repairing = existing !== undefined && existing.socket.state === "pairing";
      if (existing && !repairing) throw new Error("agent_already_paired");

      const agentName = typeof welcome.agent_name === "string" ? welcome.agent_name : undefined;
      const paired = agentName === undefined ? { ...record } : { ...record, agentName };
      // Kept to recognise the agent when another link to it comes.
      const agentKey = spk ?? null;
      await this.store.upsertPairedAgent({ ...paired, agentKey }, true);
      stored = true;
      staging.switchTo(createAgentConnectionStore(deviceId, this.store));

      const profile = (await this.store.listProfiles()).find((p) => p.deviceId === deviceId);
      if (!profile) throw new Error("pairing_identity_mismatch");
      if (existing) this.unmount(existing);
      if (!this.order.includes(deviceId)) this.order = [...this.order, deviceId];
      const slot = this.mount(profile, socket);
      // Mounting gave the slot the connection's state and, once kept, its
      // welcome: reduced a second time it would ask for the history twice.
      reduceSocketEvent(this, slot, { type: "state", state: socket.state });
      if (slot.state.welcome === null) reduceSocketEvent(this, slot, { type: "welcome", frame: welcome });
      // An agent added while the person types to another one waits in the
      // rail: it never takes the conversation from under their keys.
      if ((this.activeDeviceId === null || becomesActive()) && this.setActive(deviceId)) return slot;
      const kept = this.activeDeviceId;
      if (kept !== null) this.store.setActiveAgent(kept).catch((error) => logWarn("active agent not stored", error));
      this.notify();
      return slot;
    } catch (error) {
      if (!stored) await socket.disconnectAndForget().catch(() => {});
      throw error;
    } finally {
      this.pairing = false;
    }
  }

  async removeAgent(deviceId: string): Promise<void> {
    const slot = this.slots.get(deviceId);
    if (!slot) return;
    let failure: unknown = null;
    try {
      await slot.socket.disconnectAndForget();
    } catch (error) {
      failure = error;
    }
    try {
      await this.store.removeAgent(deviceId);
    } catch (error) {
      failure ??= error;
    }
    // A later pairing of the same agent must never resend old entries.
    await slot.outbox.clearStored().catch((error: unknown) => {
      failure ??= error;
    });
    this.unmount(slot);
    this.order = this.order.filter((id) => id !== deviceId);
    if (this.liveOwnerDeviceId === deviceId) this.liveOwnerDeviceId = null;
    if (this.activeDeviceId === deviceId) {
      const next = this.order[0];
      this.activeDeviceId = null;
      if (next === undefined || !this.setActive(next)) this.notify();
    } else {
      this.notify();
    }
    if (failure !== null) throw failure;
  }

  // Upload progress lives only in the bubble: it is not worth a write to storage per slice.
  private showUploadProgress(messageId: string, index: number, percent: number | undefined): void {
    for (const slot of this.slots.values()) {
      const shown = withUploadProgress(slot.state.messages, messageId, index, percent);
      if (shown === slot.state.messages) continue;
      slot.state.messages = shown;
      this.notify();
      return;
    }
  }

  acquireLiveVoice(deviceId: string): boolean {
    if (!this.slots.has(deviceId)) return false;
    if (this.liveOwnerDeviceId !== null && this.liveOwnerDeviceId !== deviceId) return false;
    this.liveOwnerDeviceId = deviceId;
    return true;
  }

  releaseLiveVoice(deviceId: string): void {
    if (this.liveOwnerDeviceId === deviceId) this.liveOwnerDeviceId = null;
  }

  private mount(profile: AgentProfile, socket: PoolSocket): AgentSlot {
    const slot: AgentSlot = {
      deviceId: profile.deviceId,
      profile,
      socket,
      outbox: this.createOutbox(profile.deviceId, socket),
      state: createAgentViewState(),
    };
    this.slots.set(slot.deviceId, slot);
    this.approvalIds.set(slot, new Set());
    const offEvents = socket.subscribe((event) => this.receive(slot, event));
    const showEntries = (entries: OutboxEntry[]) => {
      if (this.slots.get(slot.deviceId) !== slot) return;
      const shown = showOutboxEntries(slot.state.messages, entries);
      if (shown === slot.state.messages) return;
      slot.state.messages = shown;
      this.notify();
    };
    outboxListeners(slot.outbox)?.add(showEntries);
    // Kept for the next summary without redrawing: the labels that show it hear the link themselves.
    const offRtt = socket.subscribeRtt((rtt) => {
      slot.state.rtt = rtt;
    });
    this.cleanup.set(slot.deviceId, () => {
      offEvents();
      offRtt();
      disposeDeviceOutbox(slot.outbox);
    });
    return slot;
  }

  private unmount(slot: AgentSlot): void {
    forgetCurrentHistoryWait(slot);
    this.cleanup.get(slot.deviceId)?.();
    this.cleanup.delete(slot.deviceId);
    if (this.slots.get(slot.deviceId) === slot) this.slots.delete(slot.deviceId);
    this.approvalIds.delete(slot);
  }
}
