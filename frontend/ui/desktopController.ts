// The view-model of the main window: owns the agent pool, keeps the replies
// the pool does not (tasks, devices, channels, the model picker), builds the
// snapshot every screen renders and sends chat messages with attachments.

import type { ChatMessage } from "../core/chatMessage";
import { AgentPool, type AgentPoolOptions, type PoolFrame, type PoolSocket } from "../core/agentPool";
import { AgentStore, displayAgentLabel, setPlatformPorts, type PairingTarget, type PlatformPorts } from "../core/index";
import { MAX_UPLOAD_BYTES } from "../core/connection/uploads";
import { newClientId } from "../core/connection/client_id";
import { holdDiskFiles } from "../core/heldDiskFiles";
import { deviceLabels } from "./agentDevices";
import { errorMessage } from "./errorText";
import { fileGoneText } from "./unsentFile";
import { isUnsentRecord, unsentEntryOf, type UnsentKeeper } from "./unsentMessages";
import type { Outbox } from "../core/outbox";
import type { PoolSocketEvent } from "../core/poolTypes";
import { FILE_UNAVAILABLE, INLINE_ATTACHMENT_LIMIT } from "./attachmentSources";
import { diskPathOf, fileFailure, inlineSourceOf, outboxEntryOf, outgoingOf, releasePageFiles } from "./outboxMessages";
import { distinctViewIds } from "./distinctViewIds";
import {
  channelsFromResult,
  devicesFromResult,
  messageView,
  normaliseModelPicker,
  tasksFromResult,
  transportOf,
} from "./controllerViews";
import type { Attachment, OutgoingMessage } from "./outgoing";
import { knownAgentFor, type KnownAgent, type PairedAgentMarks } from "./pairing/knownAgent";
import { sameRecord } from "./sameRecord";
import { isWindowCommand } from "./windowCommands";
import type {
  AgentChannels,
  AgentSummary,
  BackgroundTask,
  ChannelApprovalMode,
  DesktopSnapshot,
  DeviceEntry,
  MessageView,
  ModelPicker,
} from "./snapshot";

export const DESKTOP_DEVICE_NAME = "Zun Desktop";
export const NOT_CONNECTED = "Агент не подключён";
export const ATTACHMENT_TOO_LARGE = "Вложение больше 16 МиБ: используйте нативный выбор файла";
export const FILE_OVER_UPLOAD_LIMIT = "Файл больше 2 ГиБ: такой файл отправить нельзя";
export const QUEUE_FULL =
  "Сообщение не принято: очередь неотправленных сообщений этому агенту заполнена. Дождитесь, пока они уйдут, сократите сообщение или уберите неотправленные";

export type ApprovalDecision = "allowed_once" | "allowed_always" | "denied";

const DECISION_SUFFIX: Readonly<Record<ApprovalDecision, string>> = {
  allowed_once: "once",
  allowed_always: "always",
  denied: "deny",
};

// The core's answer for an absolute path it did not hand out.
const NOT_HANDED_OUT = "absolute path was not handed out by this program";

const OUTBOX_CLOSED = "Очередь сообщений агента недоступна";

/** A message refused before anything went out because of one of its attachments. */
export class UnsentAttachmentError extends Error {
  constructor(
    message: string,
    readonly attachmentId: string,
  ) {
    super(message);
  }
}

// A file that shrank under the upload, or a page's file this page no longer
// holds, has gone as far as the person is concerned.
function fileGone(error: unknown): boolean {
  const code = (error as { code?: unknown } | null)?.code;
  return code === "short_read" || code === "file_gone" || (error instanceof Error && error.message === "short_read");
}

/** The requests the controller forwards to a connected agent. */
interface ControllerSocket extends PoolSocket {
  sendCallback(data: string): void;
  requestTasks(): unknown;
  requestChannels(): unknown;
  setChannelApprovalMode(mode: ChannelApprovalMode): unknown;
  requestDevicesList(): unknown;
  revokeDevice(deviceId: string): unknown;
}

export interface DesktopControllerOptions {
  ports: PlatformPorts;
  createSocket?: AgentPoolOptions["createSocket"];
  deviceName?: string;
  now?: () => number;
}

interface ViewCache {
  messages: readonly ChatMessage[];
  sessionId: string;
  approvals: string;
  views: MessageView[];
  /** The view of each message record, for the same session id. */
  byMessage: WeakMap<ChatMessage, MessageView>;
}

/** A model the agent confirmed for a pick, and the session state it was confirmed over. */
interface ConfirmedModel {
  model: string;
  provider: string;
  over: PoolFrame | null;
}

export class DesktopController {
  readonly pool: AgentPool;
  readonly name: string;
  booted = false;
  readonly listeners = new Set<() => void>();
  readonly subscriptions = new Map<string, { socket: PoolSocket; off: () => void }>();
  readonly tasksByAgent = new Map<string, BackgroundTask[]>();
  readonly channelsByAgent = new Map<string, AgentChannels>();
  readonly devicesByAgent = new Map<string, DeviceEntry[]>();
  readonly pickers = new Map<string, PoolFrame>();
  private readonly confirmedModels = new Map<string, ConfirmedModel>();
  private readonly now: () => number;
  private readonly files: PlatformPorts["files"];
  private readonly viewCache = new Map<string, ViewCache>();
  private shownAgents: AgentSummary[] = [];
  private unsentKeeper: UnsentKeeper | null = null;

  constructor(options: DesktopControllerOptions) {
    const { ports } = options;
    setPlatformPorts(ports);
    const store = new AgentStore({
      metaStorage: ports.kv,
      secretStorage: {
        getItem: (key) => ports.secureStore.getItem(key),
        setItem: (key, value) => ports.secureStore.setItem(key, value),
        removeItem: (key) => ports.secureStore.deleteItem(key),
      },
    });
    this.files = ports.files;
    this.name = options.deviceName ?? DESKTOP_DEVICE_NAME;
    this.now = options.now ?? Date.now;
    const poolOptions: AgentPoolOptions = {
      store,
      now: this.now,
      describeFileFailure: async (file, error) => fileFailure(file, error, fileGone(error) || (await this.unreadable(file.uri))),
    };
    if (options.createSocket) poolOptions.createSocket = options.createSocket;
    this.pool = new AgentPool(poolOptions);
    this.pool.subscribe(() => this.followPool());
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async boot(): Promise<void> {
    await this.pool.boot(this.name);
    this.booted = true;
    await this.moveUnsentToOutboxes();
    this.notify();
  }

  /** Takes the messages an earlier page kept apart as not sent into the agents' outboxes, once. */
  keepUnsentIn(keeper: UnsentKeeper): void {
    this.unsentKeeper = keeper;
    if (this.booted) void this.moveUnsentToOutboxes();
  }

  private async moveUnsentToOutboxes(): Promise<void> {
    const keeper = this.unsentKeeper;
    if (!keeper) return;
    const left = [];
    for (const record of keeper.unsent().filter(isUnsentRecord)) {
      const outbox = this.pool.getSlotOutbox(record.agentId);
      try {
        if (!outbox) throw new Error(OUTBOX_CLOSED);
        await this.openOutbox(outbox);
        const { chat, files } = unsentEntryOf(record);
        await outbox.keepFailed(chat, files, record.error);
      } catch {
        left.push(record);
      }
    }
    keeper.saveUnsent(left);
  }

  // The queue a slot's outbox opens when it is made, once it is open.
  private async openOutbox(outbox: Outbox): Promise<void> {
    await outbox.opening;
    if (!outbox.key) throw new Error(OUTBOX_CLOSED);
  }

  /** Sends a message that did not go out once more, under its own id, through its agent's outbox. */
  async resendUnsent(agentId: string, messageId: string): Promise<void> {
    const outbox = this.pool.getSlotOutbox(agentId);
    if (!outbox) throw new Error(NOT_CONNECTED);
    outbox.retry(messageId).catch((error: unknown) => console.warn("[Zun] a message was not sent again:", errorMessage(error)));
  }

  /** Takes a message that did not go out back, for the composer; it leaves the outbox and its bubble goes. */
  takeBackUnsent(agentId: string, messageId: string): OutgoingMessage | null {
    const outbox = this.pool.getSlotOutbox(agentId);
    const entry = outbox?.entries.find((each) => each.message.id === messageId && each.message.status === "failed");
    if (!outbox || !entry) return null;
    const message = outgoingOf(agentId, entry);
    outbox.remove(messageId).catch((error: unknown) => console.warn("[Zun] a message was not taken back:", errorMessage(error)));
    return message;
  }

  /** Pairs the target; the new agent becomes the active one when `becomesActive` says so as the pairing ends. */
  async pairTarget(target: PairingTarget, becomesActive?: () => boolean): Promise<AgentSummary> {
    const slot = await this.pool.pairNewAgent(target.server, target.ticket, this.name, target.room, target.spk, becomesActive);
    const summary = this.getSnapshot().agents.find((agent) => agent.id === slot.deviceId);
    if (!summary) throw new Error("pairing_identity_mismatch");
    return summary;
  }

  /**
   * The paired agent a pairing target leads to again, if there is one. An
   * agent that lost its pairing is no such agent: the link is what pairs it anew.
   */
  knownAgentFor(target: PairingTarget): KnownAgent | null {
    const paired = [...this.pool.slots.values()].filter((slot) => slot.socket.state !== "pairing");
    const marks: PairedAgentMarks[] = paired.map(({ deviceId, profile }) => {
      const mark: PairedAgentMarks = { id: deviceId, name: displayAgentLabel(profile), addresses: [profile.server, profile.localServer ?? ""] };
      if (profile.agentKey !== undefined) mark.agentKey = profile.agentKey;
      return mark;
    });
    return knownAgentFor(target, marks);
  }

  /** Shows a paired agent and connects it again when it is not connected or connecting. */
  reconnectAgent(agentId: string): void {
    const socket = this.pool.getSocket(agentId);
    if (!socket) return;
    this.pool.setActive(agentId);
    if (socket.state === "disconnected" || socket.state === "error") {
      // A failed attempt shows on the agent's own line in the rail.
      socket.connect(this.name).catch(() => undefined);
    }
  }

  async removeAgent(agentId: string): Promise<void> {
    try {
      await this.pool.removeAgent(agentId);
    } finally {
      this.subscriptions.get(agentId)?.off();
      this.subscriptions.delete(agentId);
      this.tasksByAgent.delete(agentId);
      this.channelsByAgent.delete(agentId);
      this.devicesByAgent.delete(agentId);
      this.pickers.delete(agentId);
      this.confirmedModels.delete(agentId);
      this.viewCache.delete(agentId);
      this.notify();
    }
  }

  receive(agentId: string, event: PoolSocketEvent): void {
    const frame = event.frame;
    if (!frame) return;
    switch (event.type) {
      case "tasks_result":
        this.tasksByAgent.set(agentId, tasksFromResult(frame));
        break;
      case "devices_list_result":
        this.devicesByAgent.set(agentId, devicesFromResult(frame));
        break;
      case "device_revoked": {
        // The agent's word that the device is gone: it leaves the list now,
        // which is what tells the person the revoke is done.
        const revoked = frame.device_id;
        const listed = this.devicesByAgent.get(agentId);
        if (typeof revoked !== "string" || !listed?.some((device) => device.deviceId === revoked)) return;
        this.devicesByAgent.set(agentId, listed.filter((device) => device.deviceId !== revoked));
        break;
      }
      case "channels_result":
        this.channelsByAgent.set(agentId, channelsFromResult(frame, this.channelsByAgent.get(agentId)));
        break;
      case "picker":
        if (frame.kind !== "model") return;
        this.pickers.set(agentId, frame);
        break;
      case "pick_result": {
        if (frame.success !== true || typeof frame.model !== "string") return;
        const provider = typeof frame.provider === "string" ? frame.provider : "";
        const over = this.pool.getSlot(agentId)?.state.liveState ?? null;
        this.confirmedModels.set(agentId, { model: frame.model, provider, over });
        break;
      }
      default:
        return;
    }
    this.notify();
  }

  /** The agent's last model picker, with its model list checked. */
  modelPicker(agentId: string): ModelPicker | undefined {
    const frame = this.pickers.get(agentId);
    return frame ? normaliseModelPicker(frame) : undefined;
  }

  /** The name the agent's model list gives a model id (of that provider, when known), if it lists it. */
  private modelLabel(agentId: string, model: string, provider: string | undefined): string | undefined {
    const picker = this.modelPicker(agentId);
    if (!picker) return undefined;
    const providers = picker.providers.filter((entry) => provider === undefined || provider === "" || entry.slug === provider);
    for (const entry of providers.length > 0 ? providers : picker.providers) {
      const found = entry.models.find((listed) => listed.id === model);
      if (found && found.label !== model) return found.label;
    }
    return undefined;
  }

  /**
   * The agent's model: one it confirmed for a pick, until its next session
   * state says what holds; else the one of that state.
   */
  currentModel(agentId: string): { model?: string; provider?: string } {
    const liveState = this.pool.getSlot(agentId)?.state.liveState ?? null;
    const confirmed = this.confirmedModels.get(agentId);
    if (confirmed && confirmed.over === liveState) return { model: confirmed.model, provider: confirmed.provider };
    const current: { model?: string; provider?: string } = {};
    if (typeof liveState?.model === "string") current.model = liveState.model;
    if (typeof liveState?.provider === "string") current.provider = liveState.provider;
    return current;
  }

  getSnapshot(): DesktopSnapshot {
    const agents: AgentSummary[] = [];
    const messagesByAgent: Record<string, MessageView[]> = {};
    const slots = [...this.pool.slots.values()];
    const devices = deviceLabels(slots.map((slot) => ({ id: slot.deviceId, name: displayAgentLabel(slot.profile), server: slot.profile.server })));
    for (const slot of slots) {
      const { state } = slot;
      const online = state.connection === "connected";
      const approvals = this.pool.approvalIdsOf(slot);
      const summary: AgentSummary = {
        id: slot.deviceId,
        name: displayAgentLabel(slot.profile),
        online,
        unreadCount: state.unreadCount,
        pendingApprovals: approvals.size,
        transport: transportOf(online, state.activeServer),
      };
      const device = devices.get(slot.deviceId);
      if (device !== undefined) summary.deviceLabel = device;
      if (state.rtt !== null) summary.latencyMs = state.rtt;
      if (!online && state.offlineReason !== null) summary.offlineReason = state.offlineReason;
      const { model, provider } = this.currentModel(slot.deviceId);
      if (model !== undefined) summary.model = model;
      const label = model === undefined ? undefined : this.modelLabel(slot.deviceId, model, provider);
      if (label !== undefined) summary.modelLabel = label;
      if (provider !== undefined) summary.provider = provider;
      agents.push(summary);
      messagesByAgent[slot.deviceId] = this.viewsOf(slot.deviceId, state.messages, state.activeSessionKey, approvals);
    }
    const pickersByAgent = new Map<string, ModelPicker>();
    for (const agentId of this.pickers.keys()) pickersByAgent.set(agentId, this.modelPicker(agentId)!);
    return {
      booted: this.booted,
      agents: this.keptAgents(agents),
      activeAgentId: this.pool.activeDeviceId ?? "",
      messagesByAgent,
      tasksByAgent: this.tasksByAgent,
      channelsByAgent: this.channelsByAgent,
      devicesByAgent: this.devicesByAgent,
      pickersByAgent,
    };
  }

  socket(agentId: string): ControllerSocket {
    const socket = this.pool.getSocket(agentId);
    if (!socket || socket.state !== "connected") throw new Error(NOT_CONNECTED);
    return socket as ControllerSocket;
  }

  /**
   * Sends a message through its agent's outbox. What can be checked before
   * anything goes out is, and a refusal there throws with the message
   * untouched. After that the message is the outbox's: its bubble shows it
   * sending, then sent when the agent has it, or not sent and why, to be sent
   * again or taken back; an agent that is offline gets it when it returns.
   */
  async sendMessage(message: OutgoingMessage): Promise<void> {
    // Held from the composer's hands until the outbox holds them, or the composer again.
    const sending = `sending:${newClientId()}`;
    void holdDiskFiles(sending, message.attachments.map((attachment) => attachment.localPath));
    try {
      await this.queueMessage(message);
    } finally {
      void holdDiskFiles(sending, []);
    }
  }

  private async queueMessage(message: OutgoingMessage): Promise<void> {
    const outbox = this.pool.getSlotOutbox(message.agentId);
    if (!outbox) throw new Error(NOT_CONNECTED);
    // Everything is checked before anything goes out, so a refused attachment
    // sends nothing at all, not even the start of an earlier one's upload.
    const diskSizes = new Map<Attachment, number>();
    for (const attachment of message.attachments) {
      if (attachment.file && attachment.file.size > INLINE_ATTACHMENT_LIMIT) throw new Error(ATTACHMENT_TOO_LARGE);
      const path = diskPathOf(attachment);
      if (path !== null) diskSizes.set(attachment, await this.handedOutSize(attachment, path));
      else if (!attachment.file && !inlineSourceOf(attachment)) throw new Error(FILE_UNAVAILABLE);
    }
    await this.openOutbox(outbox);
    const { chat, files } = await outboxEntryOf(message, newClientId(), this.now(), diskSizes);
    // The queue has a stated size: a message past it stays with the person.
    if (!outbox.roomFor(chat, files)) {
      releasePageFiles(files);
      throw new Error(QUEUE_FULL);
    }
    // The entry is queued at once; the outbox saves it and sends it on its own time.
    outbox.enqueue(chat, files).catch((error: unknown) => {
      console.warn("[Zun] a message was not queued:", errorMessage(error));
      releasePageFiles(files);
    });
  }

  /** Whether the file at `path` can no longer be read (a page's file: not a file on disk). */
  private async unreadable(path: string): Promise<boolean> {
    if (!path.startsWith("/")) return false;
    try {
      await this.files.readChunk(path, 0, 0);
      return false;
    } catch {
      return true;
    }
  }

  /**
   * The size of a file on disk that may be sent: only a path the core handed
   * out in this run (a capture, a file chosen in its open dialog) is taken.
   * The core refuses any other absolute path; a relative one names the
   * program's own storage and is never an attachment.
   */
  private async handedOutSize(attachment: Attachment, path: string): Promise<number> {
    if (!path.startsWith("/")) throw new Error(FILE_UNAVAILABLE);
    let size: number;
    try {
      size = (await this.files.readChunk(path, 0, 0)).totalSize;
    } catch (error) {
      if (errorMessage(error) === NOT_HANDED_OUT) throw new Error(FILE_UNAVAILABLE);
      // A file this run handed out and cannot read any more has gone: the
      // composer marks it, so the person can take it off the message.
      throw new UnsentAttachmentError(fileGoneText(attachment.name), attachment.id);
    }
    if (size > MAX_UPLOAD_BYTES) throw new Error(FILE_OVER_UPLOAD_LIMIT);
    return size;
  }

  respondApproval(agentId: string, approvalId: string, decision: ApprovalDecision): void {
    const messages = this.pool.getSlot(agentId)?.state.messages ?? [];
    const frame = messages.find((m) => m.actionFrame?.id === approvalId)?.actionFrame;
    if (!frame) return;
    const suffix = `:${DECISION_SUFFIX[decision]}`;
    const choices = Array.isArray(frame.choices) ? frame.choices : [];
    const choice = choices.find(
      (c): c is { data: string } =>
        typeof c === "object" && c !== null && typeof (c as { data?: unknown }).data === "string" && (c as { data: string }).data.endsWith(suffix),
    );
    if (!choice) return;
    this.socket(agentId).sendCallback(choice.data);
  }

  refreshTasks(agentId: string): void {
    this.socket(agentId).requestTasks();
  }

  requestChannels(agentId: string): void {
    this.socket(agentId).requestChannels();
  }

  setChannelApprovalMode(agentId: string, mode: ChannelApprovalMode): void {
    this.socket(agentId).setChannelApprovalMode(mode);
  }

  refreshDevices(agentId: string): void {
    this.socket(agentId).requestDevicesList();
  }

  revokeDevice(agentId: string, deviceId: string): void {
    this.socket(agentId).revokeDevice(deviceId);
  }

  // An agent whose summary reads the same keeps its record, and the list keeps
  // its identity while no agent changed: the screens see them as unchanged.
  private keptAgents(agents: AgentSummary[]): AgentSummary[] {
    const before = new Map(this.shownAgents.map((agent) => [agent.id, agent]));
    const kept = agents.map((agent) => {
      const previous = before.get(agent.id);
      return previous && sameRecord(previous, agent) ? previous : agent;
    });
    if (kept.length !== this.shownAgents.length || kept.some((agent, index) => agent !== this.shownAgents[index])) {
      this.shownAgents = kept;
    }
    return this.shownAgents;
  }

  private viewsOf(
    agentId: string,
    messages: readonly ChatMessage[],
    sessionId: string,
    openApprovals: ReadonlySet<string>,
  ): MessageView[] {
    const approvals = [...openApprovals].join("\n");
    const cached = this.viewCache.get(agentId);
    if (cached && cached.messages === messages && cached.sessionId === sessionId && cached.approvals === approvals) {
      return cached.views;
    }
    // A list that changed in one place keeps every other message's view, so
    // the screens see unchanged messages as unchanged. An approval's view
    // also depends on whether it is still open.
    const reusable = cached && cached.sessionId === sessionId ? cached.byMessage : new WeakMap<ChatMessage, MessageView>();
    const byMessage = new WeakMap<ChatMessage, MessageView>();
    const views = messages.flatMap((m) => {
      if (isWindowCommand(m)) return [];
      const known = reusable.get(m);
      const approval = known?.approval;
      const view =
        known && (!approval || (approval.status === "pending") === openApprovals.has(approval.id))
          ? known
          : messageView(m, agentId, sessionId, openApprovals);
      byMessage.set(m, view);
      return [view];
    });
    distinctViewIds(views);
    this.viewCache.set(agentId, { messages, sessionId, approvals, views, byMessage });
    return views;
  }

  // A re-paired agent gets a new connection under the same id: follow it.
  private followPool(): void {
    for (const slot of this.pool.slots.values()) {
      const current = this.subscriptions.get(slot.deviceId);
      if (current?.socket === slot.socket) continue;
      current?.off();
      const agentId = slot.deviceId;
      const off = slot.socket.subscribe((event) => this.receive(agentId, event));
      this.subscriptions.set(agentId, { socket: slot.socket, off });
    }
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
