// The view-model of the main window: owns the agent pool, keeps the replies
// the pool does not (tasks, devices, channels, the model picker), builds the
// snapshot every screen renders and sends chat messages with attachments.

import type { ChatAttachment, ChatMessage } from "../core/chatMessage";
import { AgentPool, type AgentPoolOptions, type PoolFrame, type PoolSocket } from "../core/agentPool";
import { AgentStore, displayAgentLabel, setPlatformPorts, type PairingTarget, type PlatformPorts } from "../core/index";
import type { InlineAttachment } from "../core/codec";
import { MAX_UPLOAD_BYTES } from "../core/connection/uploads";
import { newClientId } from "../core/connection/client_id";
import { deviceLabels } from "./agentDevices";
import { errorMessage } from "./errorText";
import { fileGoneText, unsentFileText } from "./unsentFile";
import { UnsentMessages, type UnsentKeeper } from "./unsentMessages";
import type { PoolSocketEvent } from "../core/poolTypes";
import { dataUrlToBase64, INLINE_ATTACHMENT_LIMIT, blobToBase64, objectUrlToBase64 } from "./attachmentSources";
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
import { sentAttachmentRecords } from "./sentAttachments";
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
export const FILE_UNAVAILABLE = "Файл недоступен";
const NOT_SENT = "не отправлен";
/** Why a message that found no connection to its agent did not go out, as its bubble says. */
export const NOT_SENT_OFFLINE = "Сообщение не отправлено: агент не подключён";
export const FILE_OVER_UPLOAD_LIMIT = "Файл больше 2 ГиБ: такой файл отправить нельзя";

export type ApprovalDecision = "allowed_once" | "allowed_always" | "denied";

const DECISION_SUFFIX: Readonly<Record<ApprovalDecision, string>> = {
  allowed_once: "once",
  allowed_always: "always",
  denied: "deny",
};

/** The path of an attachment sent from disk in chunks, or null when it travels inline. */
function diskPathOf(attachment: Attachment): string | null {
  const path = attachment.localPath;
  if (attachment.file || !path || path.startsWith("blob:") || path.startsWith("data:")) return null;
  return path;
}

// The core's answer for an absolute path it did not hand out.
const NOT_HANDED_OUT = "absolute path was not handed out by this program";

/** How a send ended once its bubble was shown: `unsent` says why the message did not go out. */
export interface SendOutcome {
  unsent?: string;
}

/** A message refused before anything went out because of one of its attachments. */
export class UnsentAttachmentError extends Error {
  constructor(
    message: string,
    readonly attachmentId: string,
  ) {
    super(message);
  }
}

/** The address an attachment without a file or a path on disk is read from inline, if it has one. */
function inlineSourceOf(attachment: Attachment): string | null {
  const source = attachment.previewUrl ?? attachment.localPath;
  return source?.startsWith("data:") || source?.startsWith("blob:") ? source : null;
}

// A file that shrank under the upload has gone as far as the person is concerned.
function shortRead(error: unknown): boolean {
  return error instanceof Error && error.message === "short_read";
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
  private readonly unsent = new UnsentMessages();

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
    const poolOptions: AgentPoolOptions = { store, now: this.now };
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
    this.showUnsent();
    this.notify();
  }

  /** Keeps the messages that did not go out with `keeper`, and shows those it kept for an earlier page. */
  keepUnsentIn(keeper: UnsentKeeper): void {
    this.unsent.keepIn(keeper);
    if (this.booted) {
      this.showUnsent();
      this.notify();
    }
  }

  // A kept message the conversation does not hold (the page came back) is shown again as not sent.
  private showUnsent(): void {
    for (const { record, message } of this.unsent.all()) {
      const slot = this.pool.getSlot(record.agentId);
      if (!slot || slot.state.messages.some((m) => m.id === record.id)) continue;
      const bubble: ChatMessage = {
        id: record.id,
        role: "user",
        kind: "text",
        content: record.text,
        createdAt: new Date(record.ts).toISOString(),
        ts: record.ts,
        status: "failed",
        deliveryError: record.error,
        sentAs: record.id,
      };
      if (message.attachments.length > 0) bubble.attachments = sentAttachmentRecords(message.attachments);
      slot.state.messages = [...slot.state.messages, bubble];
    }
  }

  /**
   * Sends a message that did not go out once more, as a new message; its old
   * bubble goes. Refused, with the bubble kept, while the agent is offline.
   */
  async resendUnsent(agentId: string, messageId: string): Promise<SendOutcome> {
    this.socket(agentId);
    const message = this.unsent.take(messageId);
    if (!message) return {};
    this.dropSending(agentId, messageId);
    return this.sendMessage(message);
  }

  /** Takes a message that did not go out back, for the composer; its bubble goes. */
  takeBackUnsent(agentId: string, messageId: string): OutgoingMessage | null {
    const message = this.unsent.take(messageId);
    if (!message) return null;
    this.dropSending(agentId, messageId);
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
      this.unsent.forgetAgent(agentId);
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
   * Sends a message. What can be checked before anything goes out is, and a
   * refusal there throws with the message untouched. After that the person's
   * bubble is shown at once and follows the uploads; a failure from then on
   * marks the bubble, naming the file in Russian, and does not throw: the
   * message has left the composer, and the next one must go out normally.
   * An agent that is not connected, or a link that drops before the message
   * goes, is such a failure too: the bubble is kept to send again.
   */
  async sendMessage(message: OutgoingMessage): Promise<SendOutcome> {
    if (!this.pool.getSocket(message.agentId)) throw new Error(NOT_CONNECTED);
    // Everything is checked before anything goes out, so a refused attachment
    // sends nothing at all, not even the start of an earlier one's upload.
    const diskSizes = new Map<Attachment, number>();
    for (const attachment of message.attachments) {
      if (attachment.file && attachment.file.size > INLINE_ATTACHMENT_LIMIT) throw new Error(ATTACHMENT_TOO_LARGE);
      const path = diskPathOf(attachment);
      if (path !== null) diskSizes.set(attachment, await this.handedOutSize(attachment, path));
      else if (!attachment.file && !inlineSourceOf(attachment)) throw new Error(FILE_UNAVAILABLE);
    }
    const id = newClientId();
    const records = sentAttachmentRecords(message.attachments);
    message.attachments.forEach((attachment, index) => {
      if (diskSizes.has(attachment)) records[index]!.progress = 0;
    });
    this.showSending(message, id, records);
    const link = this.pool.getSocket(message.agentId);
    if (!link || link.state !== "connected") return this.keepUnsent(message, id, NOT_SENT_OFFLINE);
    const socket = link as ControllerSocket;
    const inline: InlineAttachment[] = [];
    const uploaded: string[] = [];
    for (const [index, attachment] of message.attachments.entries()) {
      const { name, mime } = attachment;
      try {
        if (attachment.file) {
          inline.push({ name, mime, data_b64: await blobToBase64(attachment.file) });
          continue;
        }
        const path = diskPathOf(attachment);
        if (path !== null) {
          const onProgress = (percent: number) => this.updateSent(message.agentId, id, index, { progress: percent });
          uploaded.push(await socket.uploadLargeFile(path, name, mime, diskSizes.get(attachment)!, onProgress));
          this.updateSent(message.agentId, id, index, { progress: undefined });
          continue;
        }
        const source = inlineSourceOf(attachment)!;
        if (source.startsWith("data:")) inline.push({ name, mime, data_b64: dataUrlToBase64(source) });
        else inline.push({ name, mime, data_b64: await objectUrlToBase64(source) });
      } catch (error) {
        const gone = shortRead(error) || (await this.unreadable(diskPathOf(attachment)));
        const text = gone || !diskPathOf(attachment) ? fileGoneText(name) : unsentFileText(name, error);
        this.updateSent(message.agentId, id, index, { progress: undefined, failure: NOT_SENT }, text);
        this.unsent.add(id, message, text, this.now());
        return { unsent: text };
      }
    }
    try {
      socket.sendMessage(message.text, inline, uploaded, undefined, id);
    } catch (error) {
      // The link dropped before the message itself went out: kept to send again.
      if (errorMessage(error) === "not_connected") return this.keepUnsent(message, id, NOT_SENT_OFFLINE);
      // Refused for what it is: it goes back to the composer.
      this.dropSending(message.agentId, id);
      throw error;
    }
    return {};
  }

  // The bubble stays, marked, with the message kept to be sent again or taken back.
  private keepUnsent(message: OutgoingMessage, id: string, text: string): SendOutcome {
    this.markSendFailed(message.agentId, id, text);
    this.unsent.add(id, message, text, this.now());
    return { unsent: text };
  }

  private dropSending(agentId: string, id: string): void {
    const slot = this.pool.getSlot(agentId);
    if (!slot) return;
    slot.state.messages = slot.state.messages.filter((m) => m.id !== id);
    this.notify();
  }

  // "sending" until the agent's ack: a history page that arrives first
  // keeps it instead of dropping the user's message.
  private showSending(message: OutgoingMessage, id: string, attachments: ChatAttachment[]): void {
    const slot = this.pool.getSlot(message.agentId);
    if (!slot) return;
    const now = this.now();
    const optimistic: ChatMessage = {
      id,
      role: "user",
      kind: "text",
      content: message.text,
      createdAt: new Date(now).toISOString(),
      ts: now,
      status: "sending",
      sentAs: id,
    };
    if (attachments.length > 0) optimistic.attachments = attachments;
    slot.state.messages = [...slot.state.messages, optimistic];
    this.notify();
  }

  /**
   * Changes one attachment of a message being sent and, with `failed`, marks
   * the message as not sent for that reason. The record is replaced, never
   * changed in place, so the screens see the change.
   */
  private updateSent(
    agentId: string,
    id: string,
    index: number,
    change: { progress?: number | undefined; failure?: string },
    failed?: string,
  ): void {
    const slot = this.pool.getSlot(agentId);
    const at = slot?.state.messages.findIndex((m) => m.id === id) ?? -1;
    if (!slot || at < 0) return;
    const current = slot.state.messages[at]!;
    const record = current.attachments?.[index];
    if (!record || !current.attachments) return;
    if (failed === undefined && "progress" in change && record.progress === change.progress) return;
    const changed: ChatAttachment = { ...record, ...change };
    if (changed.progress === undefined) delete changed.progress;
    const next: ChatMessage = { ...current, attachments: current.attachments.map((each, i) => (i === index ? changed : each)) };
    if (failed !== undefined) {
      next.status = "failed";
      next.deliveryError = failed;
    }
    const messages = [...slot.state.messages];
    messages[at] = next;
    slot.state.messages = messages;
    this.notify();
  }

  private markSendFailed(agentId: string, id: string, failed: string): void {
    const slot = this.pool.getSlot(agentId);
    if (!slot) return;
    slot.state.messages = slot.state.messages.map((m) => (m.id === id ? { ...m, status: "failed", deliveryError: failed } : m));
    this.notify();
  }

  /** Whether the file at `path` can no longer be read (none: not a file on disk). */
  private async unreadable(path: string | null): Promise<boolean> {
    if (path === null) return false;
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
