// The composer holding its own draft and attachment list, as the workspace
// would; tests read what it holds through `record`.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { Composer, type ComposerProps } from "../ui/chat/Composer";
import type { Attachment } from "../ui/outgoing";

export interface ComposerRecord {
  sent: number;
  replyToLast: number;
  attachments: Attachment[];
}

export function newComposerRecord(): ComposerRecord {
  return { sent: 0, replyToLast: 0, attachments: [] };
}

export type ComposerHarnessProps = Partial<ComposerProps> & {
  record: ComposerRecord;
  initialText?: string;
  initialAttachments?: Attachment[];
};

export function ComposerHarness({ initialText = "", initialAttachments = [], record, ...overrides }: ComposerHarnessProps): JSX.Element {
  const [text, setText] = useState(initialText);
  const [attachments, setAttachments] = useState<Attachment[]>(initialAttachments);
  record.attachments = attachments;
  return (
    <Composer
      value={text}
      onChange={setText}
      attachments={attachments}
      onAddAttachments={(added) => setAttachments((list) => [...list, ...added])}
      onRemoveAttachment={(id) => setAttachments((list) => list.filter((a) => a.id !== id))}
      replyTo={null}
      onCancelReply={() => {}}
      onReplyToLastMessage={() => record.replyToLast++}
      onSend={() => record.sent++}
      isStreaming={false}
      enterToSend={true}
      iconStyle="icons3d"
      liveVoiceActive={false}
      onToggleLiveVoice={() => {}}
      {...overrides}
    />
  );
}
