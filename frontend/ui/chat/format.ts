// Size and length texts shown beside attachments and voice notes.

import { formatFileSize } from "../inspector/format";

/** Like the inspector's file size, but a byte count is shown as given. */
export function formatBytes(n: number): string {
  if (Number.isFinite(n) && n >= 0 && n < 1024) return `${n} Б`;
  return formatFileSize(n);
}

/** Minutes and two-digit seconds; long notes keep counting minutes (60:00). */
export function formatDuration(seconds: number): string {
  const n = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(n / 60)}:${String(n % 60).padStart(2, "0")}`;
}
