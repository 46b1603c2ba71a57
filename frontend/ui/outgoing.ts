// What the composer and the quick launcher hand to the controller to send.

export type AttachmentKind = "image" | "audio" | "pdf" | "html" | "code" | "file";

export interface Attachment {
  id: string;
  kind: AttachmentKind;
  name: string;
  mime: string;
  sizeBytes: number;
  previewUrl?: string;
  localPath?: string;
  sha256?: string;
  durationSec?: number;
  waveform?: number[];
  file?: File;
  /** Sent by the agent and kept on this computer: its chip saves it rather than opening it. */
  fromAgent?: boolean;
  /** Why the file is not there (it could not be kept, or did not go out); shown in place of it. */
  failure?: string;
  /** How much of a file being sent has gone out, in percent. */
  progress?: number;
  /** Not on this computer but in the agent's archive under this id: fetched from there when needed. */
  archiveId?: string;
}

export interface ReplyTarget {
  messageId: string;
  preview: string;
}

export interface OutgoingMessage {
  agentId: string;
  sessionId: string;
  text: string;
  attachments: Attachment[];
  replyTo: ReplyTarget | null;
}
