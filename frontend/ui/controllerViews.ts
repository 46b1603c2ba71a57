// Turns agent frames and pool records into the plain records the screens
// read. Agent data is never trusted: every member is checked before use.

import { NOT_KEPT, deliveryErrorText, waitingText } from "./deliveryText";
import type { ChatMessage } from "../core/chatMessage";
import { agentMediaAttachments } from "./agentMediaView";
import { sentAttachmentViews } from "./sentAttachments";
import type {
  AgentChannels,
  AgentTransport,
  BackgroundTask,
  ChannelAccount,
  ChannelApprovalMode,
  DeviceEntry,
  MessageView,
  ModelPicker,
  PickerModel,
} from "./snapshot";

type Frame = Record<string, unknown>;

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function records(value: unknown): Frame[] {
  return Array.isArray(value) ? value.filter((v): v is Frame => typeof v === "object" && v !== null) : [];
}

// Only the address's host and path say which relay it is; the query carries
// the room, whose device id may contain anything.
export function transportOf(online: boolean, activeServer: string): AgentTransport {
  if (!online) return "offline";
  let place: string;
  try {
    const url = new URL(activeServer);
    place = `${url.host}${url.pathname}`;
  } catch {
    place = activeServer.split(/[?#]/)[0] ?? "";
  }
  const lower = place.toLowerCase();
  const relay = lower.indexOf("relay");
  if (relay < 0) return "lan";
  return lower.indexOf("se", relay + "relay".length) >= 0 ? "relay-se" : "relay-ru";
}

export function messageTime(message: ChatMessage): number {
  if (typeof message.ts === "number" && Number.isFinite(message.ts)) return message.ts;
  const parsed = Date.parse(message.createdAt);
  return Number.isFinite(parsed) ? parsed : 0;
}

export function messageView(
  message: ChatMessage,
  agentId: string,
  sessionId: string,
  openApprovals: ReadonlySet<string>,
): MessageView {
  const createdAt = messageTime(message);
  const view: MessageView = {
    id: message.id,
    agentId,
    sessionId,
    text: message.content,
    role: message.role === "session_meta" ? "system" : message.role,
    createdAt,
  };
  const media = agentMediaAttachments(message) ?? sentAttachmentViews(message);
  if (media) view.attachments = media;
  if (message.arrivedLive === true) view.arrivedLive = true;
  if (message.role === "user" && message.status === "failed") view.unsent = deliveryErrorText(message.deliveryError);
  if (message.role === "user" && message.status === "sending") {
    view.sending = true;
    const waiting = waitingText(message.waiting);
    if (waiting !== undefined) view.waiting = waiting;
  }
  if (message.role === "user" && message.status !== "sent" && message.notKept === true) view.notKept = NOT_KEPT;
  if (message.draft === true) {
    if (message.interrupted === true) view.interrupted = true;
    else view.streaming = true;
  }
  const action = message.actionFrame;
  if (action?.t === "approval") {
    view.approval = {
      id: action.id,
      title: text(action.description) ?? "",
      kind: "approval",
      status: openApprovals.has(action.id) ? "pending" : "answered",
      createdAt,
    };
    const command = text(action.command);
    if (command !== undefined) view.approval.command = command;
  } else if (action?.t === "clarify") {
    view.clarify = {
      id: action.id,
      question: text(action.question) ?? "",
      choices: records(action.choices).map((choice) => text(choice.label) ?? ""),
      status: message.slashResult === undefined ? "pending" : "answered",
    };
  }
  return view;
}

export function tasksFromResult(frame: Frame): BackgroundTask[] {
  const processes = records(frame.processes).map((process): BackgroundTask => {
    const task: BackgroundTask = {
      id: text(process.id) ?? "",
      name: text(process.label) ?? "",
      kind: "process",
      status: "running",
    };
    const pid = finite(process.pid);
    const uptime = finite(process.uptime_sec);
    if (pid !== undefined) task.pid = pid;
    if (uptime !== undefined) task.uptimeSec = uptime;
    return task;
  });
  const cronjobs = records(frame.cronjobs).map((job): BackgroundTask => {
    const task: BackgroundTask = {
      id: text(job.id) ?? "",
      name: text(job.name) ?? "",
      kind: "cron",
      status: job.enabled === true ? "scheduled" : "paused",
    };
    const schedule = text(job.schedule);
    if (schedule !== undefined) task.schedule = schedule;
    return task;
  });
  return [...processes, ...cronjobs];
}

export function devicesFromResult(frame: Frame): DeviceEntry[] {
  return records(frame.items).map((item) => ({
    deviceId: text(item.device_id) ?? "",
    name: text(item.name) ?? "",
    isCurrent: item.current === true,
    platform: "unknown",
    lastSeenAt: (finite(item.last_seen) ?? 0) * 1000,
    pairedAt: (finite(item.paired_at) ?? 0) * 1000,
  }));
}

const APPROVAL_MODES = new Set<ChannelApprovalMode>(["chat", "voice", "always"]);
const CHANNEL_KINDS = new Set(["mail", "telegram", "whatsapp"]);

export function channelsFromResult(frame: Frame, previous: AgentChannels | undefined): AgentChannels {
  const declared = text(frame.send_approval_mode) as ChannelApprovalMode | undefined;
  const approvalMode =
    declared !== undefined && APPROVAL_MODES.has(declared) ? declared : (previous?.approvalMode ?? "chat");
  const accounts: ChannelAccount[] = [];
  for (const channel of records(frame.channels)) {
    const kind = text(channel.kind);
    if (!kind || !CHANNEL_KINDS.has(kind)) continue;
    const status = text(channel.status);
    const account: ChannelAccount = {
      id: text(channel.id) ?? "",
      label: text(channel.label) ?? "",
      kind: kind as ChannelAccount["kind"],
      approvalMode,
      status: channel.enabled === true && status === "ok" ? "connected" : status === "error" ? "error" : "disconnected",
    };
    const detail = text(channel.last_error) ?? text(channel.email);
    if (detail !== undefined) account.detail = detail;
    accounts.push(account);
  }
  const tg = typeof frame.tg_auth === "object" && frame.tg_auth !== null ? (frame.tg_auth as Frame) : null;
  const loginId = text(tg?.login_id);
  if (tg && loginId && (tg.step === "qr" || tg.step === "2fa")) {
    const account: ChannelAccount = {
      id: loginId,
      label: "Telegram",
      kind: "telegram",
      approvalMode,
      status: tg.step === "qr" ? "pending_qr" : "pending_2fa",
    };
    const qr = text(tg.qr_url);
    if (qr !== undefined) {
      account.qrText = qr;
      account.deepLink = qr;
    }
    accounts.push(account);
  }
  const wa = typeof frame.wa_pair === "object" && frame.wa_pair !== null ? (frame.wa_pair as Frame) : null;
  if (wa && wa.connected !== true) {
    const account: ChannelAccount = {
      id: text(wa.channel_id) ?? "wa-login",
      label: "WhatsApp",
      kind: "whatsapp",
      approvalMode,
      status: "pending_qr",
    };
    const qr = text(wa.qr);
    const code = text(wa.pairing_code);
    if (qr !== undefined) account.qrText = qr;
    if (code !== undefined) account.code8 = code;
    accounts.push(account);
  }
  return { approvalMode, accounts };
}

export function normaliseModelPicker(frame: Frame): ModelPicker {
  return {
    id: text(frame.id) ?? "",
    kind: "model",
    providers: records(frame.providers).map((provider) => ({
      slug: text(provider.slug) ?? "",
      models: records(provider.models).flatMap((model): PickerModel[] => {
        const id = text(model.id);
        if (id === undefined || id === "") return [];
        const entry: PickerModel = { id, label: text(model.label) || id };
        const context = finite(model.contextWindow);
        if (context !== undefined && context > 0) entry.contextWindow = context;
        if (model.supportsReasoning === true) entry.supportsReasoning = true;
        return [entry];
      }),
    })),
  };
}
