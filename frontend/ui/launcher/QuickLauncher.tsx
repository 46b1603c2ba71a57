// The launcher capsule: pick an agent, type a request, attach files or an
// area capture, and hand it off without bringing up the main window.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { ScreenshotResult } from "../../core";
import { MESSAGE_TOO_LONG, messageTextFits } from "../../core/codec/messageText";
import { revokeObjectUrl } from "../attachmentSources";
import { clipboardFiles } from "../chat/Composer";
import { cleanDisplayName, DisplayName } from "../components/DisplayName";
import { comboHint } from "../components/keyHint";
import { LineIcon } from "../components/LineIcon";
import { useTimedNotice } from "../components/useTimedNotice";
import { safeInvoke } from "../hostBridge";
import { formatFileSize } from "../inspector/format";
import type { Attachment } from "../outgoing";
import type { AgentSummary } from "../snapshot";
import { captureRegionScreenshot } from "./captureRegionScreenshot";
import { launcherFileAttachments, launcherScreenshotAttachment } from "./launcherAttachments";
import { NO_MAIN_WINDOW_ACK, type QuickLaunchRequest } from "./launcherChannel";
import {
  cycleLauncherAgent,
  firstReachable,
  isScreenshotChord,
  isSpaceKey,
  launcherTransportTag,
  mapLauncherKey,
  type LauncherKeyAction,
} from "./launcherModel";

const SEND_AND_HIDE_KEYS = (): string => comboHint("Enter", { sign: "↵" });
const SCREENSHOT_KEYS = (): string => comboHint("2", { shift: true });
export const launcherPlaceholder = (): string =>
  `Поручить задачу агенту… (Enter — открыть, ${SEND_AND_HIDE_KEYS()} — поручить и скрыть)`;
export const LAUNCHER_NOTICE_MS = 2800;

export type LauncherVoiceMode = "push-to-talk" | "hands-free";

export interface QuickLauncherProps {
  agents: readonly AgentSummary[];
  initialAgentId?: string;
  onSubmit: (request: QuickLaunchRequest) => Promise<void>;
  onHide?: () => void;
  onStartVoice?: (agentId: string, mode: LauncherVoiceMode) => void;
  onPttChange?: (held: boolean, agentId: string) => void;
  onCaptureScreenshot?: () => Promise<ScreenshotResult>;
  pttActive?: boolean;
  placeholder?: string;
  /** Why nothing can be sent now (a locked application, a refused send); shown in the agent bar. */
  alert?: string;
}

function pickSelection(agents: readonly AgentSummary[], initialAgentId: string | undefined): string | null {
  if (initialAgentId !== undefined && agents.some((agent) => agent.id === initialAgentId)) return initialAgentId;
  return firstReachable(agents)?.id ?? null;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The previews the launcher made itself; a screenshot's is a data address.
function releasePreviews(attachments: readonly Attachment[]): void {
  for (const { previewUrl } of attachments) {
    if (previewUrl?.startsWith("blob:")) revokeObjectUrl(previewUrl);
  }
}

// Without an answer the main window may still send the request, so what was
// handed over is not offered again.
function mayHaveBeenSent(error: unknown): boolean {
  return errorText(error) === NO_MAIN_WINDOW_ACK;
}

export function QuickLauncher(props: QuickLauncherProps): JSX.Element {
  const { agents, initialAgentId, onSubmit, onHide, onStartVoice, onPttChange, onCaptureScreenshot, pttActive } = props;
  const placeholder = props.placeholder ?? launcherPlaceholder();
  const [selectedId, setSelectedId] = useState<string | null>(() => pickSelection(agents, initialAgentId));
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [capturing, setCapturing] = useState(false);
  const [pttHeld, setPttHeld] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [notice, showNotice] = useTimedNotice(LAUNCHER_NOTICE_MS);
  const field = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const capturingNow = useRef(false);
  const spaceHeld = useRef(false);
  // What the field and the list hold now, read after an awaited hand-off.
  const latest = useRef({ text, attachments });
  latest.current = { text, attachments };

  useEffect(() => {
    if (selectedId !== null && agents.some((agent) => agent.id === selectedId)) return;
    const next = pickSelection(agents, initialAgentId);
    if (next !== selectedId) setSelectedId(next);
  }, [agents, initialAgentId, selectedId]);

  const shownAgent = agents.find((agent) => agent.id === selectedId) ?? agents[0] ?? null;
  const hasContent = text.trim() !== "" || attachments.length > 0;
  const canSend = shownAgent !== null && hasContent;

  const focusField = (): void => field.current?.focus();

  useEffect(() => {
    focusField();
    window.addEventListener("focus", focusField);
    return () => window.removeEventListener("focus", focusField);
  }, []);

  const hide = async (): Promise<void> => {
    releasePtt.current();
    onHide?.();
    await safeInvoke("hide_quick_launcher");
  };

  const cycle = (direction: 1 | -1): void => {
    const next = cycleLauncherAgent(agents, shownAgent?.id ?? null, direction);
    if (next) setSelectedId(next.id);
  };

  const addAttachments = (added: Attachment[]): void => {
    if (added.length > 0) setAttachments((current) => [...current, ...added]);
  };

  const takeScreenshot = async (): Promise<void> => {
    if (capturingNow.current) return;
    capturingNow.current = true;
    setCapturing(true);
    try {
      const shot = await (onCaptureScreenshot ?? captureRegionScreenshot)();
      if (shot.ok) {
        addAttachments([launcherScreenshotAttachment(shot)]);
        focusField();
      } else if (shot.cancelled) {
        showNotice("Захват области отменён");
      } else {
        showNotice(shot.error || "Скриншот недоступен");
      }
    } catch (error) {
      showNotice(errorText(error) || "Скриншот недоступен");
    } finally {
      capturingNow.current = false;
      setCapturing(false);
    }
  };

  const removeAttachment = (id: string): void => {
    releasePreviews(attachments.filter((item) => item.id === id));
    setAttachments((current) => current.filter((item) => item.id !== id));
  };

  const submit = async (hideAfterSend: boolean): Promise<void> => {
    if (!shownAgent || !hasContent) return;
    if (!messageTextFits(text)) {
      showNotice(MESSAGE_TOO_LONG);
      return;
    }
    const typed = text;
    const request: QuickLaunchRequest = { agentId: shownAgent.id, text: text.trim(), attachments, hideAfterSend };
    setText("");
    setAttachments([]);
    try {
      await onSubmit(request);
    } catch (error) {
      const untouched = latest.current.text === "" && latest.current.attachments.length === 0;
      if (untouched && !mayHaveBeenSent(error)) {
        setText(typed);
        setAttachments(request.attachments);
      } else {
        releasePreviews(request.attachments);
      }
      return;
    }
    releasePreviews(request.attachments);
    // Raised, the main window takes the keys; the launcher stays on top of all
    // windows, so left up it would cover the main window holding no focus.
    if (!hideAfterSend) await safeInvoke("show_main_window");
    releasePtt.current();
    await safeInvoke("hide_quick_launcher");
    onHide?.();
  };

  const pttOn = useRef(false);
  const setPtt = (held: boolean): void => {
    if (!shownAgent) return;
    pttOn.current = held;
    setPttHeld(held);
    onPttChange?.(held, shownAgent.id);
    if (held) onStartVoice?.(shownAgent.id, "push-to-talk");
    void safeInvoke("audio_set_ptt", { active: held });
  };

  // A key or button released while the window had no focus never reports
  // its release here: losing focus or hiding ends push-to-talk, or the
  // microphone would stay open.
  const releasePtt = useRef<() => void>(() => {});
  releasePtt.current = () => {
    spaceHeld.current = false;
    if (pttOn.current) setPtt(false);
  };
  useEffect(() => {
    const release = (): void => releasePtt.current();
    const onVisibility = (): void => {
      if (document.visibilityState === "hidden") release();
    };
    window.addEventListener("blur", release);
    window.addEventListener("pagehide", release);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("blur", release);
      window.removeEventListener("pagehide", release);
      document.removeEventListener("visibilitychange", onVisibility);
      release();
    };
  }, []);

  const perform = (action: LauncherKeyAction): void => {
    switch (action.type) {
      case "cycle_agent":
        return cycle(action.direction);
      case "hide":
        return void hide();
      case "submit_and_open":
        return void submit(false);
      case "submit_and_hide":
        return void submit(true);
      case "capture_screenshot":
        return void takeScreenshot();
      case "start_ptt":
        // Key repeats of a held Space start nothing new.
        if (spaceHeld.current) return;
        spaceHeld.current = true;
        return setPtt(true);
    }
  };

  const onFieldKeyDown = (event: KeyboardEvent): void => {
    const action = mapLauncherKey(event, { inputText: text, hasAttachments: attachments.length > 0 });
    if (!action) return;
    event.preventDefault();
    perform(action);
  };

  const onFieldKeyUp = (event: KeyboardEvent): void => {
    if (!isSpaceKey(event) || !spaceHeld.current) return;
    event.preventDefault();
    spaceHeld.current = false;
    setPtt(false);
  };

  // Keys outside the text field; the field's own keys go through mapLauncherKey.
  const windowKeyDown = useRef<(event: KeyboardEvent) => void>(() => {});
  windowKeyDown.current = (event) => {
    if (event.target === field.current) return;
    let action: LauncherKeyAction | null = null;
    if (event.key === "Escape") action = { type: "hide" };
    else if (event.key === "Tab") action = { type: "cycle_agent", direction: event.shiftKey ? -1 : 1 };
    else if (isScreenshotChord(event, false)) action = { type: "capture_screenshot" };
    if (!action) return;
    event.preventDefault();
    perform(action);
  };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent): void => windowKeyDown.current(event);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const onPaste = (event: ClipboardEvent): void => {
    const files = clipboardFiles(event.clipboardData);
    if (files.length === 0) return;
    event.preventDefault();
    addAttachments(launcherFileAttachments(files));
  };

  const onFilesChosen = (event: Event): void => {
    const input = event.currentTarget as HTMLInputElement;
    addAttachments(launcherFileAttachments(input.files ?? []));
    // Emptied so that choosing the same file again still reports a change.
    input.value = "";
  };

  const onDragOver = (event: DragEvent): void => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    setDragOver(true);
  };

  const onDrop = (event: DragEvent): void => {
    event.preventDefault();
    setDragOver(false);
    addAttachments(launcherFileAttachments(event.dataTransfer?.files ?? []));
  };

  const pttShown = pttActive ?? pttHeld;

  const onPttPointerDown = (): void => setPtt(true);
  const onPttPointerEnd = (): void => {
    if (pttOn.current) setPtt(false);
  };
  const onPttClick = (): void => {
    if (!onPttChange && shownAgent) onStartVoice?.(shownAgent.id, "hands-free");
  };

  return (
    <div
      class={dragOver ? "zun-ql-shell is-drag-over" : "zun-ql-shell"}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={() => setDragOver(false)}
      onDrop={onDrop}
    >
      <div class="zun-ql-capsule" role="dialog" aria-label="Быстрый запуск Zun">
        <div class="zun-ql-agent-bar" data-zun-drag-region="">
          <span class="zun-ql-brand-mark">
            <LineIcon name="chats" size={16} />
            Zun
          </span>
          <div class="zun-ql-agent-pills" role="tablist" aria-label="Агенты Warm Pool">
            {agents.map((agent) => (
              <AgentPill
                key={agent.id}
                agent={agent}
                active={agent.id === shownAgent?.id}
                onSelect={() => {
                  setSelectedId(agent.id);
                  focusField();
                }}
              />
            ))}
          </div>
          {props.alert && (
            <p class="zun-ql-alert" role="alert" title={props.alert}>
              {props.alert}
            </p>
          )}
          <div class="zun-ql-top-hints">
            <span class="zun-ql-kbd">Tab</span>
            <button
              type="button"
              class="zun-ql-close-btn"
              title="Скрыть (Esc)"
              aria-label="Скрыть быстрый запуск"
              onClick={() => void hide()}
            >
              <LineIcon name="close" size={14} />
            </button>
          </div>
        </div>
        <div class="zun-ql-input-row">
          <textarea
            ref={field}
            class="zun-ql-textarea"
            rows={2}
            aria-label="Быстрый запрос агенту"
            placeholder={placeholder}
            value={text}
            onInput={(event) => setText(event.currentTarget.value)}
            onKeyDown={onFieldKeyDown}
            onKeyUp={onFieldKeyUp}
            onPaste={onPaste}
          />
        </div>
        {attachments.length > 0 && (
          <div class="zun-ql-attachments" aria-label="Прикреплённые вложения">
            {attachments.map((attachment) => (
              <AttachmentChip
                key={attachment.id}
                attachment={attachment}
                onRemove={() => removeAttachment(attachment.id)}
              />
            ))}
          </div>
        )}
        <div class="zun-ql-footer">
          <div class="zun-ql-tools">
            <button
              type="button"
              class="zun-ql-tool-btn"
              disabled={capturing}
              title="Сделать скриншот области (⌘⇧2 / Ctrl+Shift+2)"
              onClick={() => void takeScreenshot()}
            >
              <LineIcon name="camera" size={14} />
              {capturing ? "Захват…" : "+ Скриншот области"}
              <span class="zun-ql-kbd">{SCREENSHOT_KEYS()}</span>
            </button>
            <input ref={fileInput} type="file" multiple hidden onChange={onFilesChosen} />
            <button type="button" class="zun-ql-tool-btn" title="Прикрепить файл" onClick={() => fileInput.current?.click()}>
              <LineIcon name="file" size={14} />
              Файл
            </button>
            <button
              type="button"
              class={pttShown ? "zun-ql-tool-btn zun-ql-ptt-btn is-recording" : "zun-ql-tool-btn zun-ql-ptt-btn"}
              title="Голос / Push-to-Talk (удерживайте Пробел при пустом поле)"
              onMouseDown={onPttPointerDown}
              onMouseUp={onPttPointerEnd}
              onMouseLeave={onPttPointerEnd}
              onClick={onPttClick}
            >
              <LineIcon name="voice" size={14} />
              {pttShown ? "Слушаю…" : "Голос (PTT)"}
            </button>
          </div>
          <div class="zun-ql-submit-group">
            {notice !== null && (
              <span class="zun-ql-status-note" role="status">
                {notice}
              </span>
            )}
            <button
              type="button"
              class="zun-ql-ghost-send"
              title="Поручить и скрыть капсулу (Cmd/Ctrl + Enter)"
              disabled={!canSend}
              onClick={() => void submit(true)}
            >
              Поручил и скрыл
              <span class="zun-ql-kbd">{SEND_AND_HIDE_KEYS()}</span>
            </button>
            <button
              type="button"
              class="zun-ql-primary-send"
              title="Отправить и открыть в главном окне (Enter)"
              disabled={!canSend}
              onClick={() => void submit(false)}
            >
              Отправить
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

// Each chip names its agent; the chosen one also says how it is reached, the
// others only whether they are, so five names fit the bar. The chosen chip is
// kept in view as Tab moves along a row wider than the window.
function AgentPill(props: { agent: AgentSummary; active: boolean; onSelect: () => void }): JSX.Element {
  const { agent, active, onSelect } = props;
  const tag = launcherTransportTag(agent);
  const tone = tag.isOffline ? "is-off" : tag.isLan ? "is-lan" : "is-relay";
  const classes = ["zun-ql-agent-pill", active && "is-active", tag.isOffline && "is-offline"].filter(Boolean).join(" ");
  const title =
    cleanDisplayName(agent.name) + (agent.deviceLabel === undefined ? "" : ` · ${agent.deviceLabel}`) + ` · ${tag.label}`;
  const pill = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (active) pill.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [active]);
  return (
    <button ref={pill} type="button" role="tab" aria-selected={active} class={classes} title={title} onClick={onSelect}>
      <DisplayName class="zun-ql-agent-name" text={agent.name} />
      {agent.deviceLabel !== undefined && <span class="zun-ql-agent-device">{agent.deviceLabel}</span>}
      <span class={`zun-ql-transport-tag ${tone}`}>
        <LineIcon name={tag.isOffline ? "close" : "live"} size={10} />
        {active || tag.isOffline ? tag.label : null}
      </span>
    </button>
  );
}

function AttachmentChip(props: { attachment: Attachment; onRemove: () => void }): JSX.Element {
  const { name, previewUrl, sizeBytes } = props.attachment;
  return (
    <div class="zun-ql-att-chip">
      {previewUrl ? (
        <img class="zun-ql-att-thumb" src={previewUrl} alt="" />
      ) : (
        <span class="zun-ql-att-icon">
          <LineIcon name="file" size={14} />
        </span>
      )}
      <span class="zun-ql-att-name" title={name}>
        {name}
      </span>
      {sizeBytes > 0 && <span class="zun-ql-att-size">{formatFileSize(sizeBytes)}</span>}
      <button
        type="button"
        class="zun-ql-att-remove"
        aria-label={"Удалить " + name}
        title="Удалить вложение"
        onClick={props.onRemove}
      >
        ×
      </button>
    </div>
  );
}
