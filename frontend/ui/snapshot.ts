// What the screens read: one consistent picture of every agent, built by the
// desktop controller from the agent pool and the replies it keeps itself.

import type { Attachment } from "./outgoing";

export type MessageRole = "user" | "assistant" | "system";

/** "answered": the agent confirmed a choice but the decision is not known. */
export type ApprovalStatus = "pending" | "answered" | "allowed_once" | "allowed_always" | "denied";

export interface ApprovalView {
  id: string;
  title: string;
  command?: string;
  /** "chappr": a send through an outside channel waits for the user. */
  kind: "approval" | "chappr";
  status: ApprovalStatus;
  createdAt: number;
  channel?: string;
  recipient?: string;
  preview?: string;
}

export interface ClarifyView {
  id: string;
  question: string;
  choices: string[];
  status: "pending" | "answered";
  /** The label of the choice the user made. */
  selected?: string;
}

export interface ToolProgressStep {
  label: string;
  detail?: string;
  done: boolean;
}

export interface MessageView {
  id: string;
  agentId: string;
  sessionId: string;
  text: string;
  role: MessageRole;
  createdAt: number;
  approval?: ApprovalView;
  clarify?: ClarifyView;
  /** A draft of a reply still coming. */
  streaming?: boolean;
  /** A draft of a reply that stopped when the link went down. */
  interrupted?: boolean;
  /** It came over the connection while the conversation was open, not in a history page. */
  arrivedLive?: boolean;
  /** The person's message did not go out, and why. */
  unsent?: string;
  /** The person's message is on its way: the agent has not confirmed it yet. */
  sending?: boolean;
  /** What the person's message on its way has been waiting for a while, in words. */
  waiting?: string;
  /** The person's message waits in memory only: a restart before it goes would lose it. */
  notKept?: string;
  // The controller leaves these unset; a caller that has them fills them in.
  replyToPreview?: string;
  pinned?: boolean;
  attachments?: Attachment[];
  toolProgress?: ToolProgressStep[];
}

export type AgentTransport = "relay-se" | "relay-ru" | "lan" | "offline";

export interface AgentSummary {
  id: string;
  name: string;
  online: boolean;
  unreadCount: number;
  pendingApprovals: number;
  transport: AgentTransport;
  latencyMs?: number;
  /** Tells this device from another device of an agent of the same name; absent when the name is its own. */
  deviceLabel?: string;
  /** The model's id, as the agent names it in its frames. */
  model?: string;
  /** The model's name as the agent's model list gives it, when that list names it. */
  modelLabel?: string;
  provider?: string;
  /** An image address; the controller leaves it unset. */
  avatar?: string;
  /** Shown beside the model; the controller leaves it unset. */
  reasoningEffort?: string;
  /** The agent is in a live call; the controller leaves it unset. */
  liveCallActive?: boolean;
  /** Why an offline agent is offline, when its connection was refused rather than lost. */
  offlineReason?: AgentOfflineReason;
}

export type AgentOfflineReason = "refused" | "pairing_ended";

/** One of an agent's sessions, as the sidebar lists it. */
export interface SessionView {
  /** The session key. */
  id: string;
  title: string;
  agentId: string;
  preview: string;
  /** Known to hold no message: its history came back empty. Unknown is not empty. */
  empty?: boolean;
  /** Milliseconds since the epoch. */
  updatedAt: number;
  pinned?: boolean;
  unreadCount?: number;
}

export interface BackgroundTask {
  id: string;
  name: string;
  kind: "subagent" | "process" | "cron";
  status: "running" | "completed" | "failed" | "scheduled" | "paused";
  pid?: number;
  uptimeSec?: number;
  schedule?: string;
  lastRunAt?: number;
  summary?: string;
}

export type ChannelApprovalMode = "chat" | "voice" | "always";

export interface ChannelAccount {
  id: string;
  label: string;
  kind: "mail" | "telegram" | "whatsapp";
  approvalMode: ChannelApprovalMode;
  status: "connected" | "error" | "disconnected" | "pending_qr" | "pending_2fa";
  detail?: string;
  qrText?: string;
  deepLink?: string;
  code8?: string;
}

export interface AgentChannels {
  approvalMode: ChannelApprovalMode;
  accounts: ChannelAccount[];
}

export interface DeviceEntry {
  deviceId: string;
  name: string;
  isCurrent: boolean;
  platform: "unknown";
  lastSeenAt: number;
  pairedAt: number;
}

export interface PickerModel {
  id: string;
  label: string;
  contextWindow?: number;
  supportsReasoning?: true;
}

export interface ModelPicker {
  id: string;
  kind: "model";
  providers: { slug: string; models: PickerModel[] }[];
}

export interface DesktopSnapshot {
  booted: boolean;
  agents: AgentSummary[];
  activeAgentId: string;
  messagesByAgent: Record<string, MessageView[]>;
  tasksByAgent: Map<string, BackgroundTask[]>;
  channelsByAgent: Map<string, AgentChannels>;
  devicesByAgent: Map<string, DeviceEntry[]>;
  /** Each agent's last model picker, its model list checked. */
  pickersByAgent: Map<string, ModelPicker>;
}
