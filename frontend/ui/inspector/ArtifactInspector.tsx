// The panel in the workspace's inspector slot: the conversation's artifacts
// full size, the session's files and the agent's background tasks.
import type { JSX } from "preact";
import { onTabListKey, tabStopOf } from "../components/tabListKeys";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { archiveFailureText } from "../chat/archivedFiles";
import { drawnText } from "../chat/drawnText";
import { copyToClipboard } from "../hostBridge";
import type { BackgroundTask } from "../snapshot";
import type { Artifact, SessionFile } from "./artifacts";
import { CodePane } from "./CodePane";
import { FilesPane, digestMark } from "./FilesPane";
import { artifactFileName, defaultInspectorTab, type InspectorTab } from "./format";
import { InspectorIcon, type InspectorIconName } from "./InspectorIcon";
import {
  INSPECTOR_TABS,
  currentArtifact,
  deriveArtifactView,
  languageBadge,
  sessionFileArtifact,
  type FileFilter,
  type TaskFilter,
  type ZoomLevel,
} from "./panelModel";
import { PreviewPane } from "./PreviewPane";
import { FILE_NOT_DOWNLOADED, localFileBase64, saveArtifactFile, saveBase64File } from "./saveArtifactFile";
import { TasksPane } from "./TasksPane";
import { useTimedNotice } from "../components/useTimedNotice";
import { modalOpenOutside } from "../components/modalDialogs";
import { withoutDirectionControls } from "../directionControls";

export const TOAST_LIFETIME_MS = 2_400;
export const COPY_MARK_LIFETIME_MS = 1_800;

export interface ArtifactInspectorProps {
  artifacts: readonly Artifact[];
  /** Wins over `selectedArtifactId`. */
  selectedArtifact?: Artifact | null;
  selectedArtifactId?: string | null;
  onSelectArtifact?: (artifact: Artifact) => void;
  /** Given, the tab is controlled by the caller. */
  activeTab?: InspectorTab;
  onTabChange?: (tab: InspectorTab) => void;
  /** The tab to open on when not controlled; else the current artifact's own. */
  initialTab?: InspectorTab;
  /** Names a saved code block that has no name of its own. */
  sessionTitle?: string;
  files?: readonly SessionFile[];
  tasks?: readonly BackgroundTask[];
  tasksLoading?: boolean;
  onRefreshTasks?: () => void;
  /** Replaces the built-in preview of a session file. */
  onPreviewArchiveFile?: (file: SessionFile) => void;
  /**
   * Replaces the built-in save of a session file: true when saved, false when
   * the person cancelled; a rejection carries the reason, which is shown.
   */
  onSaveArchiveFile?: (file: SessionFile) => Promise<boolean>;
  /**
   * Replaces the built-in save of an artifact: the saved path or true when
   * saved; false, null or nothing when cancelled; a rejection carries the reason.
   */
  onSaveArtifact?: (artifact: Artifact) => Promise<unknown>;
  onClose: () => void;
}

const NO_FILES: readonly SessionFile[] = [];
const NO_TASKS: readonly BackgroundTask[] = [];

function chipIcon(kind: Artifact["kind"]): InspectorIconName {
  if (kind === "table") return "table";
  if (kind === "image") return "image";
  if (kind === "html" || kind === "svg") return "markup";
  return "code";
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

function artifactMark(artifact: Artifact): string {
  return `artifact:${artifact.id}`;
}

function failureToast(error: unknown): string {
  // A download's code ("offline") reads as words.
  const reason = archiveFailureText(error);
  return reason.startsWith("Не удалось") ? reason : `Не удалось сохранить: ${reason}`;
}

// The built-in save of a session file: its bytes as downloaded to this computer.
async function saveLocalSessionFile(file: SessionFile): Promise<boolean> {
  if (!file.localPath) throw new Error(FILE_NOT_DOWNLOADED);
  return (await saveBase64File(file.name, await localFileBase64(file.localPath), file.mime)).saved;
}

export function ArtifactInspector(props: ArtifactInspectorProps): JSX.Element {
  const files = props.files ?? NO_FILES;
  const tasks = props.tasks ?? NO_TASKS;
  const current = currentArtifact(props.artifacts, props.selectedArtifact, props.selectedArtifactId);

  const [ownTab, setOwnTab] = useState<InspectorTab>(() => props.initialTab ?? defaultInspectorTab(current));
  const [wrap, setWrap] = useState(false);
  const [zoom, setZoom] = useState<ZoomLevel>("fit");
  const [fileFilter, setFileFilter] = useState<FileFilter>("all");
  const [fileQuery, setFileQuery] = useState("");
  const [taskFilter, setTaskFilter] = useState<TaskFilter>("all");
  const [copiedMark, showCopiedMark] = useTimedNotice(COPY_MARK_LIFETIME_MS);
  const [toast, showToast] = useTimedNotice(TOAST_LIFETIME_MS);

  const controlled = props.activeTab !== undefined;
  const tab = props.activeTab ?? ownTab;

  // A newly current artifact opens on its own tab; a fresh list holding the
  // same artifact leaves the tab alone.
  const shownId = useRef<string | null>(current?.id ?? null);
  const currentId = current?.id ?? null;
  useEffect(() => {
    if (currentId === shownId.current) return;
    shownId.current = currentId;
    if (current && !controlled) setOwnTab(defaultInspectorTab(current));
  }, [currentId]);

  const view = useMemo(
    () => (current ? deriveArtifactView(current) : null),
    [currentId, current?.kind, current?.content, current?.language, current?.filePath, current?.title],
  );
  const badge = current ? languageBadge(current) : "";

  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || isTextField(event.target) || modalOpenOutside(root.current)) return;
      onClose.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const selectTab = (next: InspectorTab) => {
    if (!controlled) setOwnTab(next);
    props.onTabChange?.(next);
  };

  const copy = async (mark: string, text: string) => {
    if (await copyToClipboard(text)) showCopiedMark(mark);
  };

  // A save shows "Сохранено" only once something was written, nothing after
  // a cancel, and the reason of a failure (to `failed` too, when given).
  const runSave = async (save: () => Promise<unknown>, savedText: string, failed?: (text: string) => void) => {
    let answer: unknown;
    try {
      answer = await save();
    } catch (error) {
      showToast(failureToast(error));
      failed?.(failureToast(error));
      return;
    }
    if (answer === true || (typeof answer === "string" && answer !== "")) showToast(savedText);
  };

  // A session file may first have to come from the agent: its button says so
  // at once and takes no second click meanwhile.
  const [savingFiles, setSavingFiles] = useState<ReadonlySet<string>>(new Set());
  const savingNow = useRef(new Set<string>());
  const markSaving = (id: string, on: boolean) => {
    if (on) savingNow.current.add(id);
    else savingNow.current.delete(id);
    setSavingFiles(new Set(savingNow.current));
  };
  // A save that failed says why on its file's card until the file is saved again.
  const [fileFailures, setFileFailures] = useState<ReadonlyMap<string, string>>(new Map());
  const markFailure = (id: string, text: string | null) =>
    setFileFailures((before) => {
      const after = new Map(before);
      if (text === null) after.delete(id);
      else after.set(id, text);
      return after;
    });
  const saveFile = async (file: SessionFile) => {
    if (savingNow.current.has(file.id)) return;
    markSaving(file.id, true);
    markFailure(file.id, null);
    try {
      await runSave(
        () => (props.onSaveArchiveFile ?? saveLocalSessionFile)(file),
        `Сохранено: ${withoutDirectionControls(file.name)}`,
        (text) => markFailure(file.id, text),
      );
    } finally {
      markSaving(file.id, false);
    }
  };

  const saveArtifact = (artifact: Artifact) => {
    // A session file's preview holds its path or a caption, not its bytes.
    const sourceFile = files.find((file) => sessionFileArtifact(file).id === artifact.id);
    if (sourceFile) return saveFile(sourceFile);
    if (props.onSaveArtifact) return runSave(() => props.onSaveArtifact!(artifact), "Сохранено");
    const name = artifactFileName(artifact, props.sessionTitle);
    // Named as the dialog offered it, never reading otherwise than the file.
    const saved = `Сохранено: ${withoutDirectionControls(name)}`;
    return runSave(async () => (await saveArtifactFile(name, artifact.content, artifact.mime, artifact.kind)).saved, saved);
  };

  const previewFile = (file: SessionFile) => {
    if (props.onPreviewArchiveFile) {
      props.onPreviewArchiveFile(file);
      return;
    }
    const artifact = sessionFileArtifact(file);
    props.onSelectArtifact?.(artifact);
    selectTab(defaultInspectorTab(artifact));
  };

  const runningTasks = tasks.filter((task) => task.status === "running").length;
  const copiedCurrent = current !== null && copiedMark === artifactMark(current);
  const onCopyCurrent = () => current && void copy(artifactMark(current), current.content);
  const onSaveCurrent = () => current && void saveArtifact(current);
  // The chip that is the switcher's one Tab stop: the current artifact's, else the first.
  const chipAt = Math.max(0, props.artifacts.findIndex((artifact) => artifact.id === currentId));

  return (
    // The slot around the panel is the one landmark named "Инспектор"; the panel is no second one.
    <div class="zun-ins-root" ref={root}>
      <div class="zun-ins-header">
        <div class="zun-ins-title-row">
          <div class="zun-ins-title-group">
            <span class="zun-ins-title">Инспектор</span>
            {props.artifacts.length > 0 && <span class="zun-ins-count-pill">{props.artifacts.length}</span>}
          </div>
          <div class="zun-ins-header-actions">
            {/* The live region stays in place, so a reader announces each new line put into it. */}
            <span class="zun-ins-toast-region" role="status">
              {toast !== null && <span class="zun-ins-toast">{toast}</span>}
            </span>
            <button
              type="button"
              class="zun-ins-icon-btn"
              title="Закрыть Инспектор (Esc)"
              aria-label="Закрыть Инспектор"
              onClick={() => props.onClose()}
            >
              <InspectorIcon name="close" />
            </button>
          </div>
        </div>
        {props.artifacts.length > 1 && (
          <div
            class="zun-ins-artifact-switcher"
            role="tablist"
            aria-label="Артефакты сессии"
            onKeyDown={(event) =>
              onTabListKey(
                event,
                chipAt,
                props.artifacts.length,
                (index) => props.onSelectArtifact?.(props.artifacts[index]!),
              )
            }
          >
            {props.artifacts.map((artifact, index) => {
              const active = artifact.id === currentId;
              return (
                <button
                  key={artifact.id}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  tabIndex={tabStopOf(index === chipAt)}
                  class={active ? "zun-ins-art-chip is-active" : "zun-ins-art-chip"}
                  title={artifact.filePath || artifact.title}
                  onClick={() => props.onSelectArtifact?.(artifact)}
                >
                  <InspectorIcon name={chipIcon(artifact.kind)} size={14} />
                  <span class="zun-ins-art-chip-label">{drawnText(artifact.title)}</span>
                </button>
              );
            })}
          </div>
        )}
        <div
          class="zun-ins-tabs"
          role="tablist"
          aria-label="Разделы Инспектора"
          onKeyDown={(event) =>
            onTabListKey(
              event,
              INSPECTOR_TABS.findIndex(({ id }) => id === tab),
              INSPECTOR_TABS.length,
              (index) => selectTab(INSPECTOR_TABS[index]!.id),
            )
          }
        >
          {INSPECTOR_TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === tab}
              tabIndex={tabStopOf(id === tab)}
              class={id === tab ? "zun-ins-tab is-active" : "zun-ins-tab"}
              onClick={() => selectTab(id)}
            >
              {label}
              {id === "files" && files.length > 0 && <span class="zun-ins-tab-badge">{files.length}</span>}
              {id === "tasks" && runningTasks > 0 && <span class="zun-ins-tab-badge is-running">{runningTasks}</span>}
            </button>
          ))}
        </div>
      </div>
      <div class="zun-ins-body">
        {tab === "code" && (
          <CodePane
            artifact={current}
            view={view}
            badge={badge}
            wrap={wrap}
            copied={copiedCurrent}
            onToggleWrap={() => setWrap((on) => !on)}
            onCopy={onCopyCurrent}
            onSave={onSaveCurrent}
          />
        )}
        {tab === "preview" && (
          <PreviewPane
            artifact={current}
            view={view}
            artifacts={props.artifacts}
            zoom={zoom}
            copied={copiedCurrent}
            onZoom={setZoom}
            onCopy={onCopyCurrent}
            onSave={onSaveCurrent}
            onShowSource={() => selectTab("code")}
            onSelectArtifact={(artifact) => props.onSelectArtifact?.(artifact)}
          />
        )}
        {tab === "files" && (
          <FilesPane
            files={files}
            filter={fileFilter}
            query={fileQuery}
            copiedMark={copiedMark}
            onFilter={setFileFilter}
            onQuery={setFileQuery}
            onCopyDigest={(file) => void copy(digestMark(file), file.sha256 ?? "")}
            onPreview={previewFile}
            onSave={(file) => void saveFile(file)}
            saving={savingFiles}
            failures={fileFailures}
          />
        )}
        {tab === "tasks" && (
          <TasksPane
            tasks={tasks}
            loading={props.tasksLoading ?? false}
            filter={taskFilter}
            onFilter={setTaskFilter}
            onRefresh={props.onRefreshTasks}
          />
        )}
      </div>
    </div>
  );
}
