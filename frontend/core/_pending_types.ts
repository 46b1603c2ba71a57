// TEMPORARY: stands in for the chat message record and frame types until
// the modules that own them land on main. Removed before landing.

export type ChatRole = "user" | "assistant" | "session_meta";
export type ChatMessageKind = "text" | "voice" | "image" | "document" | "evidence";
export type ChatDeliveryStatus = "sending" | "sent" | "failed";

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
}

// A transcript line of a live voice call.
export interface ChatLiveRef {
  conversation_id: string;
  event_id: string;
  event_kind: string;
}

// The "approval" or "clarify" frame that asks the user to decide.
export interface ChatActionFrame {
  t: "approval" | "clarify";
  id: string;
  [member: string]: unknown;
}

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
  outboxId?: string;
  sentAt?: number;
  deliveryError?: string;
  replayId?: string;
  absorbedIds?: string[];
  draft?: boolean;
  live?: ChatLiveRef;
  task?: boolean;
  tool?: "progress";
  actionFrame?: ChatActionFrame;
  slashResult?: string;
  queuedReplay?: boolean;
  replyTo?: unknown;
  attachments?: ChatAttachment[];
  audioUri?: string;
  durationMs?: number;
  imageUri?: string;
  documentUri?: string;
  documentName?: string;
  documentMime?: string;
  documentSize?: number;
  transcript?: string;
}

export type LiveRef = ChatLiveRef;

// TEMPORARY stand-in for the archive module's whole-file reader.
export async function readFileBase64(_path: string): Promise<string> {
  throw new Error("readFileBase64 not available yet");
}

// TEMPORARY stand-in for the tool-progress classifier.
export function isToolProgressMessage(text: string): boolean {
  return /^\s*\u{1F527}\s/u.test(text);
}
