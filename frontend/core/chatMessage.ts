// One entry of an agent's conversation as the pool keeps it in memory. The
// reducer, history merges, incoming media and the controller's optimistic
// message all make these; an outbox entry stores one with itself.
import type { HistoryLiveRef, ServerFrameOf } from "./codec";

export type ChatRole = "user" | "assistant" | "session_meta";
export type ChatMessageKind = "text" | "voice" | "image" | "document" | "evidence";
export type ChatDeliveryStatus = "sending" | "sent" | "failed";
/** A queued message that made no way for a while: the link is up and the agent is silent, or the agent is away. */
export type DeliveryWait = "agent_silent" | "agent_away";

export interface ChatAttachment {
  id: string;
  kind: "image" | "audio" | "document";
  name?: string;
  mime?: string;
  size?: number;
  // Where the bytes are locally.
  uri?: string;
  // The agent keeps the file in its archive, and whether it can still be fetched.
  archived?: boolean;
  available?: boolean;
  // An audio attachment that is a voice note.
  voice?: boolean;
  durationMs?: number;
  caption?: string;
  // A file of the person's own message on its way out: how much of it is sent,
  // in percent, and why it did not go.
  progress?: number;
  failure?: string;
}

// A transcript line of a live voice call.
export type ChatLiveRef = HistoryLiveRef;

// The "approval" or "clarify" frame that asks the user to decide.
export type ChatActionFrame = ServerFrameOf<"approval"> | ServerFrameOf<"clarify">;

export interface ChatMessage {
  id: string;
  role: ChatRole;
  kind: ChatMessageKind;
  content: string;
  // Milliseconds since the epoch: the frame's time, else the time of arrival.
  ts: number;
  // Display time; its form depends on who made the message.
  createdAt: string;
  status?: ChatDeliveryStatus;
  /**
   * The id this desktop sent the message under. Its text and role are what
   * the person sent, whatever a later frame or history row with that id says.
   */
  sentAs?: string;
  outboxId?: string;
  sentAt?: number;
  deliveryError?: string;
  /** The person's queued message the page could not store: a restart would lose it. Never stored itself. */
  notKept?: true;
  /** What the person's queued message has been waiting for a while, when not for its turn. Never stored itself. */
  waiting?: DeliveryWait;
  replayId?: string;
  absorbedIds?: string[];
  draft?: boolean;
  /** A draft whose reply stopped when the link went down. */
  interrupted?: boolean;
  live?: ChatLiveRef;
  task?: boolean;
  tool?: "progress";
  actionFrame?: ChatActionFrame;
  slashResult?: string;
  queuedReplay?: boolean;
  replyTo?: ServerFrameOf<"msg">["reply_to"];
  attachments?: ChatAttachment[];
  /** It came over the connection while the conversation was open, not in a history page. */
  arrivedLive?: true;
  audioUri?: string;
  durationMs?: number;
  imageUri?: string;
  documentUri?: string;
  documentName?: string;
  documentMime?: string;
  documentSize?: number;
  // Why a voice note's or document's file could not be kept on this computer.
  mediaError?: string;
  transcript?: string;
}
