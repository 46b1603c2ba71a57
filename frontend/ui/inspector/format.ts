// Small pure helpers of the inspector: file names, base64 content, file
// classes, filters and display formats.

import type { BackgroundTask } from "../snapshot";
import type { Artifact, ArtifactKind, SessionFile } from "./artifacts";

export type InspectorTab = "code" | "preview" | "files" | "tasks";
export type SessionFileClass = "image" | "code" | "document";

export const ARTIFACT_EXTENSIONS: Readonly<Record<ArtifactKind, string>> = {
  code: "txt",
  diff: "diff",
  table: "csv",
  html: "html",
  svg: "svg",
  markdown: "md",
  image: "png",
  pdf: "pdf",
};

export const IMAGE_FILE_PATTERN = /\.(png|jpe?g|gif|webp|svg|bmp|ico|heic|avif)$/i;
export const CODE_FILE_PATTERN =
  /\.(ts|tsx|js|jsx|mjs|cjs|rs|py|go|java|kt|c|cc|cpp|h|hpp|cs|rb|php|sh|bash|zsh|sql|json|yaml|yml|toml|xml|html|css|scss|diff|patch|dockerfile)$/i;

const PREVIEW_KINDS = new Set<ArtifactKind>(["html", "svg", "markdown", "image", "pdf"]);

export function defaultInspectorTab(artifact?: Artifact | null): "preview" | "code" {
  return artifact && PREVIEW_KINDS.has(artifact.kind) ? "preview" : "code";
}

const LANGUAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  typescript: "ts",
  javascript: "js",
  python: "py",
  rust: "rs",
  bash: "sh",
  shell: "sh",
};

const fileNameBase = (text: string): string => text.replace(/[\\/:*?"<>|]+/g, "_").trim();

/**
 * A code block's only title is often its language ("python"): a file named
 * "python.py" says nothing, so such a block is named after its session.
 */
export function artifactFileName(artifact: Artifact, sessionTitle = ""): string {
  if (artifact.filePath) {
    const last = artifact.filePath.replace(/\\/g, "/").split("/").pop()?.trim() ?? "";
    if (last !== "") return last;
  }
  const titledByLanguage = artifact.language !== undefined && artifact.title.trim().toLowerCase() === artifact.language.trim().toLowerCase();
  const title = titledByLanguage ? fileNameBase(sessionTitle) || "Фрагмент кода" : artifact.title;
  const base = fileNameBase(title) || "artifact";
  if (/\.[A-Za-z0-9]{1,8}$/.test(base)) return base;
  let extension = ARTIFACT_EXTENSIONS[artifact.kind];
  if (artifact.kind === "code" && artifact.language) {
    const language = artifact.language.trim().toLowerCase().replace(/[^a-z0-9]/g, "");
    if (language !== "") extension = LANGUAGE_EXTENSIONS[language] ?? language;
  }
  return `${base}.${extension}`;
}

export function classifySessionFile(file: Pick<SessionFile, "name" | "mime">): SessionFileClass {
  const mime = (file.mime ?? "").toLowerCase();
  if (mime.startsWith("image/") || IMAGE_FILE_PATTERN.test(file.name)) return "image";
  if (CODE_FILE_PATTERN.test(file.name) || /json|javascript|typescript|x-sh|x-python|xml/.test(mime)) return "code";
  return "document";
}

export function filterSessionFiles(
  files: readonly SessionFile[],
  filter: "all" | SessionFileClass,
  query = "",
): SessionFile[] {
  const q = query.trim().toLowerCase();
  return files.filter(
    (file) =>
      (filter === "all" || classifySessionFile(file) === filter) &&
      (q === "" || `${file.name} ${file.mime} ${file.sha256 ?? ""}`.toLowerCase().includes(q)),
  );
}

export function filterTasks(
  tasks: readonly BackgroundTask[],
  status: "all" | BackgroundTask["status"] = "all",
  kind: "all" | BackgroundTask["kind"] = "all",
  query = "",
): BackgroundTask[] {
  const q = query.trim().toLowerCase();
  return tasks.filter(
    (task) =>
      (status === "all" || task.status === status) &&
      (kind === "all" || task.kind === kind) &&
      (q === "" ||
        `${task.name} ${task.summary ?? ""} ${task.schedule ?? ""} ${task.pid ?? ""}`.toLowerCase().includes(q)),
  );
}

export function shortSha256(text?: string | null): string {
  if (!text || text.trim() === "") return "—";
  const trimmed = text.trim();
  if (trimmed.length <= 16) return trimmed;
  return `${trimmed.slice(0, 8)}…${trimmed.slice(-6)}`;
}

export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "0 Б";
  if (bytes < 1024) return `${Math.round(bytes)} Б`;
  const kb = bytes / 1024;
  if (kb < 1024) return `${kb.toFixed(1)} КБ`;
  const mb = kb / 1024;
  if (mb < 1024) return `${mb.toFixed(1)} МБ`;
  return `${(mb / 1024).toFixed(2)} ГБ`;
}

export function formatUptime(seconds?: number | null): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "—";
  const n = Math.floor(seconds);
  if (n < 60) return `${n}с`;
  const d = Math.floor(n / 86_400);
  const h = Math.floor((n % 86_400) / 3_600);
  const m = Math.floor((n % 3_600) / 60);
  const sec = n % 60;
  if (d > 0) return `${d}д ${h}ч`;
  if (h > 0) return `${h}ч ${m}м`;
  return `${m}м ${sec}с`;
}

const INSPECTOR_DATE = { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" } as const;

export function formatInspectorDate(ms?: number | null): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms === 0) return "—";
  try {
    return new Date(ms).toLocaleString("ru-RU", INSPECTOR_DATE);
  } catch {
    return "—";
  }
}
