// What the screens use to reach the native core. None of these throws: a
// failure is logged once as a warning and the caller gets its fallback.
import type { ChosenFile, ScreenshotResult } from "../core";
import { hostInvoke, hostListen, injectedBridge } from "./hostIpc";
import { keyHint } from "./components/keyHint";

const TAG = "[Zun] [hostBridge]";

export function isDesktopShell(): boolean {
  return injectedBridge() !== undefined;
}

export function safeInvoke<T>(command: string, args: Record<string, unknown> | undefined, fallback: T): Promise<T>;
export function safeInvoke<T>(command: string, args?: Record<string, unknown>): Promise<T | undefined>;
export function safeInvoke<T>(command: string, args?: Record<string, unknown>, fallback?: T): Promise<T | undefined> {
  if (!isDesktopShell()) return Promise.resolve(fallback);
  // The invoke starts now, not after a tick, so a screen's call keeps its
  // place among the raw calls made around it.
  return hostInvoke(command, args).then(
    (result) => result as T,
    (error: unknown) => {
      console.warn(TAG, `invoke("${command}") failed:`, error);
      return fallback;
    },
  );
}

export function safeListen<T>(event: string, handler: (payload: T) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let cancelled = false;
  let unlisten: (() => void) | undefined;
  hostListen<T>(event, (received) => {
    if (!cancelled) handler(received.payload);
  }).then(
    (off) => {
      if (cancelled) off();
      else unlisten = off;
    },
    (error: unknown) => {
      console.warn(TAG, `listen("${event}") failed:`, error);
    },
  );
  return () => {
    cancelled = true;
    const off = unlisten;
    unlisten = undefined;
    off?.();
  };
}

function copyThroughTextArea(text: string): boolean {
  if (typeof document === "undefined") return false;
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.left = "-9999px";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.focus();
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    return copied;
  } catch {
    return false;
  }
}

export async function copyToClipboard(text: string): Promise<boolean> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // Denied or unfocused: the hidden text area below may still work.
    }
  }
  return copyThroughTextArea(text);
}

export const BROWSER_SCREENSHOT_HINT = `Скриншот области доступен в настольном приложении. В браузере вставьте изображение через ${keyHint("V")}.`;

export async function captureScreenshot(mode: string): Promise<ScreenshotResult> {
  if (!isDesktopShell()) return { ok: false, cancelled: false, error: BROWSER_SCREENSHOT_HINT };
  const answer = await safeInvoke<ScreenshotResult | null>("capture_screenshot", { mode }, {
    ok: false,
    error: "Команда capture_screenshot недоступна",
  });
  return answer ?? { ok: false, error: "Не удалось сделать скриншот" };
}

/** A file the person picked that could not be opened, and the system's words for why. */
export interface RefusedFile {
  name: string;
  /** The system's words. */
  error: string;
  /** The system's name of the reason ("EMFILE"), when it has one. */
  code?: string;
}

/** Files the person picks in the desktop's open dialog; none when cancelled or when the dialog failed. */
export async function chooseAttachmentFiles(): Promise<{ chosen: ChosenFile[]; refused: RefusedFile[] }> {
  const answer = await safeInvoke<unknown>("choose_attachment_files", undefined, []);
  const all: unknown[] = Array.isArray(answer) ? answer : [];
  return { chosen: all.filter(isChosenFile), refused: all.filter(isRefusedFile) };
}

function isRefusedFile(value: unknown): value is RefusedFile {
  if (typeof value !== "object" || value === null) return false;
  const { name, error, code } = value as Record<string, unknown>;
  return typeof name === "string" && typeof error === "string" && (code === undefined || typeof code === "string");
}

/** The page no longer uses the file: a handed-out one is no longer readable, one of its storage is the agent's limit's again. */
export function letGoOfFile(path: string): void {
  void safeInvoke("let_go_of_file", { path });
}

/** The page uses a file of its storage: the agent's limit on kept files spares it until it is let go. */
export async function holdFile(path: string): Promise<void> {
  await safeInvoke("hold_file", { path });
}

function isChosenFile(value: unknown): value is ChosenFile {
  if (typeof value !== "object" || value === null) return false;
  const { path, name, sizeBytes, mime } = value as Record<string, unknown>;
  return typeof path === "string" && typeof name === "string" && typeof sizeBytes === "number" && typeof mime === "string";
}

/** The core reads the three counts; the other two travel for whoever needs them. */
export interface TrayStatusSummary {
  onlineCount: number;
  totalCount: number;
  unreadCount: number;
  pendingApprovals: number;
  liveCallActive: boolean;
}

export async function updateTrayStatus(summary: TrayStatusSummary): Promise<void> {
  await safeInvoke("update_tray_status", { summary });
}

/** Ends the program the way the tray's exit does (a call ends, the window's bounds are kept). */
export async function quitApplication(): Promise<void> {
  await safeInvoke("quit_application");
}
