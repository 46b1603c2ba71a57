// What the inspector panel shows, worked out without the DOM: the current
// artifact, the views derived from it, the panel's label tables and the
// artifact a session file previews as.

import type { BackgroundTask } from "../snapshot";
import type { MarkdownBlock } from "../chat/markdown";
import { shownBlocks } from "../chat/messageBudget";
import type { Artifact, SessionFile } from "./artifacts";
import { parseUnifiedDiff, type ParsedDiff } from "./diff";
import { classifySessionFile, formatFileSize, type InspectorTab, type SessionFileClass } from "./format";
import { detectLanguage, highlightCode, type HighlightToken } from "./highlight";
import { sanitizePreviewHtml, type SanitizedPreview } from "./sanitize";
import { parseTable, type ParsedTable } from "./table";

export const INSPECTOR_TABS: readonly { id: InspectorTab; label: string }[] = [
  { id: "code", label: "Код и Diff" },
  { id: "preview", label: "Схемы и Превью" },
  { id: "files", label: "Файлы сессии" },
  { id: "tasks", label: "Процессы и Cron" },
];

export type ZoomLevel = 50 | 100 | 150 | 200 | "fit";
export const ZOOM_LEVELS: readonly ZoomLevel[] = [50, 100, 150, 200, "fit"];

export type FileFilter = "all" | SessionFileClass;
export const FILE_FILTERS: readonly { id: FileFilter; label: string }[] = [
  { id: "all", label: "Все" },
  { id: "image", label: "Изображения" },
  { id: "document", label: "Документы" },
  { id: "code", label: "Код" },
];

export type TaskFilter = "all" | BackgroundTask["status"];
export const TASK_FILTERS: readonly { id: TaskFilter; label: string }[] = [
  { id: "all", label: "Все" },
  { id: "running", label: "Активные" },
  { id: "scheduled", label: "По расписанию" },
  { id: "completed", label: "Завершены" },
  { id: "failed", label: "Ошибки" },
  { id: "paused", label: "Пауза" },
];

export const TASK_STATUS_LABELS: Readonly<Record<BackgroundTask["status"], string>> = {
  running: "Работает",
  completed: "Завершено",
  failed: "Ошибка",
  scheduled: "Запланировано",
  paused: "На паузе",
};

export const TASK_KIND_LABELS: Readonly<Record<BackgroundTask["kind"], string>> = {
  subagent: "Субагент",
  process: "Процесс",
  cron: "Cron",
};

export function currentArtifact(
  artifacts: readonly Artifact[],
  selectedArtifact?: Artifact | null,
  selectedArtifactId?: string | null,
): Artifact | null {
  if (selectedArtifact) return selectedArtifact;
  if (selectedArtifactId != null) {
    const selected = artifacts.find((artifact) => artifact.id === selectedArtifactId);
    if (selected) return selected;
  }
  return artifacts[0] ?? null;
}

export type ArtifactView =
  | { kind: "diff"; diff: ParsedDiff }
  | { kind: "table"; table: ParsedTable }
  | { kind: "lines"; lines: HighlightToken[][]; preview?: SanitizedPreview; markdown?: MarkdownBlock[] };

export function deriveArtifactView(artifact: Artifact): ArtifactView {
  if (artifact.kind === "diff") return { kind: "diff", diff: parseUnifiedDiff(artifact.content) };
  if (artifact.kind === "table") return { kind: "table", table: parseTable(artifact.content) };
  const view: ArtifactView = {
    kind: "lines",
    lines: highlightCode(artifact.content, artifact.language, artifact.filePath || artifact.title),
  };
  if (artifact.kind === "html" || artifact.kind === "svg") view.preview = sanitizePreviewHtml(artifact.content, artifact.kind);
  if (artifact.kind === "markdown") // A document costs what a message costs to show: past the budget it reads plain.
    view.markdown = shownBlocks(artifact.content);
  return view;
}

export function languageBadge(artifact: Artifact): string {
  if (artifact.kind === "diff") return "DIFF";
  if (artifact.kind === "table") return "ТАБЛИЦА";
  return detectLanguage(artifact.language, artifact.filePath || artifact.title).toUpperCase();
}

export function isPdfFile(file: Pick<SessionFile, "name" | "mime">): boolean {
  return file.mime === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

// Documents that read as text; any other document is bytes no pane can show.
const TEXT_DOCUMENT_PATTERN = /\.(md|markdown|txt|text|csv|tsv|log|rst|ini|cfg|conf)$/i;

/** Whether a session file has something to show in a preview: a picture, a PDF, code or text. */
export function fileHasPreview(file: Pick<SessionFile, "name" | "mime">): boolean {
  if (classifySessionFile(file) !== "document" || isPdfFile(file)) return true;
  return (file.mime ?? "").toLowerCase().startsWith("text/") || TEXT_DOCUMENT_PATTERN.test(file.name);
}

/** The artifact a session file is previewed as when no outside preview is given. */
export function sessionFileArtifact(file: SessionFile): Artifact {
  const fileClass = classifySessionFile(file);
  const kind: Artifact["kind"] =
    fileClass === "image" ? "image" : isPdfFile(file) ? "pdf" : fileClass === "code" ? "code" : "markdown";
  return {
    id: `archive-${file.id}`,
    kind,
    title: file.name,
    filePath: file.localPath || file.name,
    mime: file.mime,
    content: file.localPath || `Файл: ${file.name} (${formatFileSize(file.sizeBytes)})`,
    createdAt: file.createdAt,
  };
}
