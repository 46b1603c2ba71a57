// The message input at the bottom of the chat column. Controlled: the draft
// and the pending attachments belong to the workspace, which keeps them per
// agent; the composer keeps only its notice line.
import type { JSX } from "preact";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { MESSAGE_TOO_LONG, messageTextFits } from "../../core/codec/messageText";
import { LineIcon } from "../components/LineIcon";
import { ThemedIcon } from "../components/ThemedIcon";
import { useTimedNotice } from "../components/useTimedNotice";
import { captureScreenshot, chooseAttachmentFiles, isDesktopShell, type RefusedFile } from "../hostBridge";
import type { Attachment, ReplyTarget } from "../outgoing";
import { unattachedReason } from "../unsentFile";
import { formatBytes } from "./format";
import {
  chosenFileAttachments,
  droppedFiles,
  distinctId,
  droppedToAttachments,
  screenshotAttachment,
  screenshotFailureText,
  toPendingAttachments,
  type DroppedFile,
} from "./pendingAttachments";
import { keyHint } from "../components/keyHint";
import { memo } from "../components/memo";

export const COMPOSER_PLACEHOLDER = "Напишите сообщение агенту... (Cmd/Ctrl+V для вставки скриншота)";
export const COMPOSER_NOTICE_MS = 3200;

const TEXTAREA_MIN_PX = 40;
const TEXTAREA_MAX_PX = 200;
const ENTER_SENDS_HINT = "Enter — отправить · Shift+Enter — строка · ↑ — ответ";

export interface ComposerProps {
  value: string;
  onChange: (text: string) => void;
  attachments: readonly Attachment[];
  onAddAttachments: (attachments: Attachment[]) => void;
  onRemoveAttachment: (attachmentId: string) => void;
  replyTo: ReplyTarget | null;
  onCancelReply: () => void;
  onReplyToLastMessage: () => void;
  onSend: () => void;
  onStopStreaming?: () => void;
  isStreaming: boolean;
  enterToSend: boolean;
  iconStyle: string;
  liveVoiceActive: boolean;
  onToggleLiveVoice: () => void;
  /** Replaces the built-in area capture. */
  onCaptureScreenshot?: () => Promise<void>;
  /** Receives dropped files instead of the composer adding them itself. */
  onDropFiles?: (files: DroppedFile[]) => void;
  placeholder?: string;
}

function hasModifier(event: KeyboardEvent): boolean {
  return event.shiftKey || event.altKey || event.metaKey || event.ctrlKey;
}

function isSendKey(event: KeyboardEvent, enterToSend: boolean): boolean {
  const commandKey = event.metaKey || event.ctrlKey;
  return enterToSend ? !event.shiftKey && !commandKey : commandKey;
}

/** The clipboard's files, else the file items that yield a file. */
export function clipboardFiles(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files = Array.from(data.files ?? []);
  if (files.length > 0) return files;
  return Array.from(data.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const Composer = memo(function Composer(props: ComposerProps): JSX.Element {
  const {
    value,
    onChange,
    attachments,
    onAddAttachments,
    onRemoveAttachment,
    replyTo,
    onCancelReply,
    onReplyToLastMessage,
    onSend,
    onStopStreaming,
    isStreaming,
    enterToSend,
    iconStyle,
    liveVoiceActive,
    onToggleLiveVoice,
    onCaptureScreenshot,
    onDropFiles,
    placeholder = COMPOSER_PLACEHOLDER,
  } = props;
  const textarea = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [notice, showNotice] = useTimedNotice(COMPOSER_NOTICE_MS);
  // Files of the last pick that were not attached: named until the person
  // closes the list or picks again, however many they are.
  const [unattached, setUnattached] = useState<readonly RefusedFile[]>([]);
  const canSend = value.trim() !== "" || attachments.length > 0;
  // The draft stays in the field so the person can shorten it.
  const send = (): void => {
    if (messageTextFits(value)) onSend();
    else showNotice(MESSAGE_TOO_LONG);
  };

  const fitHeight = useCallback((): void => {
    const field = textarea.current;
    if (!field) return;
    // Collapse first so that the content height can also shrink. The box
    // around holds its height meanwhile: laid out at a shorter composer, the
    // page would give the message list more room for that one layout and pull
    // its offset back from the newest message.
    const box = field.parentElement;
    const held = box?.style.minHeight ?? "";
    if (box) box.style.minHeight = `${box.offsetHeight}px`;
    field.style.height = "auto";
    const height = Math.min(TEXTAREA_MAX_PX, Math.max(TEXTAREA_MIN_PX, field.scrollHeight));
    field.style.height = `${height}px`;
    if (box) box.style.minHeight = held;
  }, []);
  // Text added at the field's end can only make it taller, which its scroll
  // height shows without collapsing it first: a keystroke that still fits
  // writes nothing, and the window is not laid out again around it.
  const fittedValue = useRef<string | null>(null);
  useLayoutEffect(() => {
    const before = fittedValue.current;
    fittedValue.current = value;
    const field = textarea.current;
    if (before === null || !field || !value.startsWith(before)) return fitHeight();
    const content = field.scrollHeight;
    if (content <= field.clientHeight) return;
    const height = `${Math.min(TEXTAREA_MAX_PX, Math.max(TEXTAREA_MIN_PX, content))}px`;
    if (field.style.height !== height) field.style.height = height;
  }, [value, fitHeight]);
  // Wrapped at another width the same text takes another number of lines.
  useEffect(() => {
    const field = textarea.current;
    if (!field || typeof ResizeObserver === "undefined") return undefined;
    let width = field.clientWidth;
    const observer = new ResizeObserver(() => {
      if (field.clientWidth === width) return;
      width = field.clientWidth;
      fitHeight();
    });
    observer.observe(field);
    return () => observer.disconnect();
  }, [fitHeight]);

  const replyId = replyTo?.messageId ?? null;
  useEffect(() => {
    if (replyId !== null) textarea.current?.focus();
  }, [replyId]);

  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.isComposing || event.keyCode === 229) return;
    if (event.key === "ArrowUp" && !hasModifier(event) && value.trim() === "") {
      event.preventDefault();
      onReplyToLastMessage();
      return;
    }
    if (event.key !== "Enter" || !isSendKey(event, enterToSend)) return;
    event.preventDefault();
    if (canSend) send();
  };

  const onPaste = (event: ClipboardEvent): void => {
    const files = clipboardFiles(event.clipboardData);
    if (files.length === 0) return;
    onAddAttachments(toPendingAttachments(files));
    event.preventDefault();
  };

  const onFilesChosen = (event: Event): void => {
    const input = event.currentTarget as HTMLInputElement;
    const files = Array.from(input.files ?? []);
    if (files.length > 0) onAddAttachments(toPendingAttachments(files));
    // Cleared so that choosing the same file again still reports a change.
    input.value = "";
  };

  // The desktop's own dialog gives files of any size, sent from disk; only a
  // browser falls back to its file input, whose files travel inline.
  const chooseFiles = async (): Promise<void> => {
    if (!isDesktopShell()) {
      fileInput.current?.click();
      return;
    }
    // The desktop's dialog took the keyboard; the person goes on typing the message.
    try {
      const { chosen, refused } = await chooseAttachmentFiles();
      if (chosen.length > 0) onAddAttachments(chosenFileAttachments(chosen));
      setUnattached(refused);
    } finally {
      textarea.current?.focus();
    }
  };

  const captureArea = async (): Promise<void> => {
    if (onCaptureScreenshot) {
      try {
        await onCaptureScreenshot();
      } catch (error) {
        showNotice(errorText(error));
      }
      return;
    }
    const result = await captureScreenshot("region");
    const attachment = screenshotAttachment(result);
    if (attachment) {
      onAddAttachments([attachment]);
      return;
    }
    const failure = screenshotFailureText(result);
    if (failure) showNotice(failure);
  };

  const onDragOver = (event: DragEvent): void => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
  };

  const onDrop = (event: DragEvent): void => {
    event.preventDefault();
    event.stopPropagation();
    const files = droppedFiles(event.dataTransfer);
    if (files.length === 0) return;
    if (onDropFiles) {
      onDropFiles(files);
      return;
    }
    const now = Date.now();
    onAddAttachments(droppedToAttachments(files, (_file, i) => distinctId(`drop-${now}-${i}`)));
  };

  const showStop = isStreaming && onStopStreaming !== undefined;

  return (
    <div class="zun-composer-wrap" onDragOver={onDragOver} onDrop={onDrop}>
      <div class="zun-composer">
        {replyTo && (
          <div class="zun-composer-quote">
            <span class="zun-composer-quote-text">{"↩ Ответ: " + replyTo.preview}</span>
            <button type="button" class="zun-icon-btn" aria-label="Отменить цитату" title="Отменить цитату (Esc)" onClick={onCancelReply}>
              ×
            </button>
          </div>
        )}
        {attachments.length > 0 && (
          <div class="zun-composer-attachments">
            {attachments.map((attachment) => (
              <AttachmentPill key={attachment.id} attachment={attachment} onRemove={onRemoveAttachment} />
            ))}
          </div>
        )}
        <textarea
          ref={textarea}
          class="zun-composer-textarea"
          rows={1}
          value={value}
          placeholder={placeholder}
          // The placeholder is a hint that goes away as the person types; the name stays.
          aria-label="Сообщение агенту"
          onInput={(event) => onChange(event.currentTarget.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {notice !== null && (
          <div role="status" style={{ color: "var(--zun-accent)" }}>
            {notice}
          </div>
        )}
        {unattached.length > 0 && <UnattachedFiles files={unattached} onClose={() => setUnattached([])} />}
        <div class="zun-composer-bar">
          <div class="zun-composer-tools">
            <input ref={fileInput} type="file" multiple hidden onChange={onFilesChosen} />
            <button type="button" class="zun-icon-btn" title="Прикрепить файл" onClick={() => void chooseFiles()}>
              <ThemedIcon iconStyle={iconStyle} name="paperclip" fallback={<LineIcon name="paperclip" />} />
              <span>Файл</span>
            </button>
            <button type="button" class="zun-icon-btn" title="Сделать скриншот области" onClick={() => void captureArea()}>
              <ThemedIcon iconStyle={iconStyle} name="camera" fallback={<LineIcon name="camera" />} />
              <span>+ Скриншот</span>
            </button>
            <button
              type="button"
              class={liveVoiceActive ? "zun-icon-btn is-live-active" : "zun-icon-btn"}
              title="Переключить живой голос"
              aria-pressed={liveVoiceActive}
              onClick={onToggleLiveVoice}
            >
              <ThemedIcon iconStyle={iconStyle} name="live" fallback={<LineIcon name="live" />} />
              <span>Голос</span>
            </button>
          </div>
          <span class="zun-composer-hint">{enterToSend ? ENTER_SENDS_HINT : `${keyHint("Enter")} — отправить · Enter — строка`}</span>
          {showStop ? (
            <button type="button" class="zun-send-btn is-stop" title="Остановить генерацию" onClick={onStopStreaming}>
              Стоп
            </button>
          ) : (
            <button type="button" class="zun-send-btn" title="Отправить сообщение" disabled={!canSend} onClick={send}>
              Отправить
            </button>
          )}
        </div>
      </div>
    </div>
  );
});

/** The files of the last pick that were not attached, each with why; the list scrolls past a few lines. */
function UnattachedFiles({ files, onClose }: { files: readonly RefusedFile[]; onClose: () => void }): JSX.Element {
  return (
    <div class="zun-composer-unattached" role="alert">
      <div class="zun-composer-unattached-head">
        <span>Не прикреплено файлов: {files.length}</span>
        <button type="button" class="zun-icon-btn" aria-label="Закрыть список неприкреплённых файлов" onClick={onClose}>
          ×
        </button>
      </div>
      <ul class="zun-composer-unattached-list" aria-label="Неприкреплённые файлы">
        {files.map((file, index) => (
          <li key={index}>
            «{file.name}»: {unattachedReason(file.code, file.error)}
          </li>
        ))}
      </ul>
    </div>
  );
}

function AttachmentPill({ attachment, onRemove }: { attachment: Attachment; onRemove: (id: string) => void }): JSX.Element {
  const { id, name, kind, previewUrl, sizeBytes, failure } = attachment;
  return (
    <div class={failure === undefined ? "zun-composer-att-pill" : "zun-composer-att-pill is-unavailable"} title={failure}>
      {kind === "image" && previewUrl ? (
        <img src={previewUrl} alt="" width={22} height={22} style={{ objectFit: "cover" }} />
      ) : (
        <span aria-hidden="true" style={{ display: "inline-flex", flex: "none", width: "18px", height: "18px", marginLeft: "4px" }}>
          <LineIcon name="file" />
        </span>
      )}
      <span class="zun-composer-att-name" title={name}>
        {name}
      </span>
      {failure !== undefined ? (
        <span class="zun-composer-att-failure">больше недоступен</span>
      ) : (
        sizeBytes > 0 && <span style={{ flex: "none", color: "var(--zun-muted)" }}>{formatBytes(sizeBytes)}</span>
      )}
      <button type="button" class="zun-icon-btn" aria-label={"Удалить " + name} onClick={() => onRemove(id)}>
        ×
      </button>
    </div>
  );
}
