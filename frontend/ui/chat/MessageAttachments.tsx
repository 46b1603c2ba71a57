// Files shown in a message: voice notes play in place, pictures and other
// files open in the inspector.

import type { JSX } from "preact";
import { LineIcon } from "../components/LineIcon";
import type { Artifact, ArtifactKind } from "../inspector/artifacts";
import type { Attachment } from "../outgoing";
import type { ToolProgressStep } from "../snapshot";
import { AgentDocument, AgentPicture, AgentVoiceNote, UnavailableFile } from "./AgentMedia";
import { formatBytes } from "./format";
import { VoiceNoteCard } from "./VoiceNoteCard";

export function attachmentArtifact(attachment: Attachment, createdAt: number): Artifact {
  if (attachment.kind === "image" && attachment.previewUrl) {
    return {
      id: `art-img-${attachment.id}`,
      kind: "image",
      title: attachment.name,
      content: attachment.previewUrl,
      mime: attachment.mime,
      createdAt,
    };
  }
  const kind: ArtifactKind = attachment.kind === "pdf" ? "pdf" : attachment.kind === "html" ? "html" : "code";
  const artifact: Artifact = {
    id: `art-file-${attachment.id}`,
    kind,
    title: attachment.name,
    content: attachment.localPath ?? attachment.name,
    mime: attachment.mime,
    createdAt,
  };
  if (attachment.localPath !== undefined) artifact.filePath = attachment.localPath;
  return artifact;
}

// An agent's file kept here, in its message or in the agent's archive; null
// for one that is none of these.
function agentAttachment(
  attachment: Attachment,
  createdAt: number,
  onInspectArtifact: ((artifact: Artifact) => void) | undefined,
): JSX.Element | null {
  const kept = attachment.previewUrl !== undefined || attachment.localPath !== undefined || attachment.archiveId !== undefined;
  if (!kept) return null;
  if (attachment.kind === "image") {
    const openPicture = (previewUrl: string) => onInspectArtifact?.(attachmentArtifact({ ...attachment, previewUrl }, createdAt));
    return <AgentPicture key={attachment.id} attachment={attachment} onOpen={openPicture} />;
  }
  if (attachment.kind === "audio") {
    if (attachment.previewUrl !== undefined && !attachment.previewUrl.startsWith("data:")) {
      return <VoiceNoteCard key={attachment.id} attachment={attachment} />;
    }
    return <AgentVoiceNote key={attachment.id} attachment={attachment} />;
  }
  if (attachment.previewUrl !== undefined) return null;
  return <AgentDocument key={attachment.id} attachment={attachment} />;
}

export interface MessageAttachmentsProps {
  attachments: readonly Attachment[];
  createdAt: number;
  onInspectArtifact?: (artifact: Artifact) => void;
}

export function MessageAttachments({ attachments, createdAt, onInspectArtifact }: MessageAttachmentsProps): JSX.Element {
  return (
    <div class="zun-msg-attachments">
      {attachments.map((attachment) => {
        if (attachment.failure !== undefined) {
          return <UnavailableFile key={attachment.id} name={attachment.name} reason={attachment.failure} />;
        }
        if (attachment.progress !== undefined) return <SendingFile key={attachment.id} attachment={attachment} progress={attachment.progress} />;
        if (attachment.fromAgent === true) {
          const agentFile = agentAttachment(attachment, createdAt, onInspectArtifact);
          if (agentFile !== null) return agentFile;
        }
        if (attachment.kind === "audio") return <VoiceNoteCard key={attachment.id} attachment={attachment} />;
        const open = () => onInspectArtifact?.(attachmentArtifact(attachment, createdAt));
        if (attachment.kind === "image" && attachment.previewUrl) {
          return (
            <button key={attachment.id} type="button" class="zun-att-image-thumb" title={attachment.name} onClick={open}>
              <img src={attachment.previewUrl} alt={attachment.name} />
              <span class="zun-att-file-name">
                {attachment.sizeBytes > 0 ? `${attachment.name} · ${formatBytes(attachment.sizeBytes)}` : attachment.name}
              </span>
            </button>
          );
        }
        return (
          <button key={attachment.id} type="button" class="zun-att-file-chip" title={attachment.name} onClick={open}>
            <LineIcon name="file" size={16} />
            <span class="zun-att-file-name">{attachment.name}</span>
            <span>{formatBytes(attachment.sizeBytes)}</span>
          </button>
        );
      })}
    </div>
  );
}

// A named progress bar: assistive technology tells its value when asked,
// rather than announcing every step of a long upload.
function SendingFile({ attachment, progress }: { attachment: Attachment; progress: number }): JSX.Element {
  return (
    <div class="zun-att-file-chip is-sending" title={attachment.name}>
      <LineIcon name="file" size={16} />
      <span class="zun-att-file-name">{attachment.name}</span>
      <progress class="zun-att-progress" max={100} value={progress} aria-label={`Отправка файла «${attachment.name}»`} />
      <span aria-hidden="true">{`${progress} %`}</span>
    </div>
  );
}

export function ToolProgressLines({ steps }: { steps: readonly ToolProgressStep[] }): JSX.Element {
  return (
    <div class="zun-tool-progress">
      {steps.map((step, index) => (
        <div key={index} class="zun-tool-step">
          {step.done ? (
            <LineIcon name="check" size={14} />
          ) : (
            <span class="zun-spin" role="progressbar" aria-label={step.label}>
              <LineIcon name="spinner" size={14} />
            </span>
          )}
          <span>{step.label}</span>
          {step.detail && <span class="zun-tool-step-detail">{step.detail}</span>}
        </div>
      ))}
    </div>
  );
}
