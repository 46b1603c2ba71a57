// TEMPORARY: stands in for the chat message record and frame types until
// the modules that own them land on main. Removed before landing.

export interface LiveRef {
  conversation_id?: string;
  event_id?: string;
  event_kind?: string;
}

export interface ChatAttachment {
  id?: string;
  kind: "image" | "audio" | "document";
  name: string;
  mime: string;
  size: number;
  uri?: string;
  archived?: boolean;
  available?: boolean;
  voice?: boolean;
  durationMs?: number;
  caption?: string;
}

export interface ActionChoice {
  label?: string;
  data: string;
}

export interface ActionFrame {
  t: "approval" | "clarify";
  id: string;
  description?: string;
  question?: string;
  command?: string;
  choices: ActionChoice[];
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant" | "session_meta";
  kind: "text" | "voice" | "image" | "document" | "evidence";
  content: string;
  ts?: number;
  createdAt: string;
  status?: "sending" | "sent" | "failed";
  outboxId?: string;
  sentAt?: number;
  deliveryError?: string;
  replayId?: string;
  absorbedIds?: string[];
  draft?: boolean;
  live?: LiveRef;
  task?: boolean;
  tool?: "progress";
  actionFrame?: ActionFrame;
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

export interface HistoryAttachment {
  id: string;
  kind: "image" | "document" | "audio";
  name: string;
  mime: string;
  size: number;
  archived: true;
  available: boolean;
  voice?: boolean;
  durationMs?: number;
  caption?: string;
}

export interface HistoryRow {
  id: string;
  role: "user" | "assistant";
  text: string;
  ts: number;
  client_id?: string;
  attachments: HistoryAttachment[];
  transcript?: string;
  live?: LiveRef;
}

// TEMPORARY stand-in for the archive module's whole-file reader.
export async function readFileBase64(_path: string): Promise<string> {
  throw new Error("readFileBase64 not available yet");
}
