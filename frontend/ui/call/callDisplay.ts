// How the call screens show time, levels, echo suppression and the call's status.

const pad2 = (n: number): string => String(n).padStart(2, "0");

export function formatCallTimer(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${pad2(hours)}:${pad2(minutes)}:${pad2(rest)}` : `${pad2(minutes)}:${pad2(rest)}`;
}

export function rmsToDb(rms: number): number {
  if (!Number.isFinite(rms) || rms <= 0.001) return -60;
  return Math.max(-60, Math.min(0, 20 * Math.log10(Math.min(1, rms))));
}

export function formatDb(db: number): string {
  if (!Number.isFinite(db) || db <= -60) return "≤ -60 дБ";
  return `${db.toFixed(1)} дБ`;
}

export type AecQuality = "excellent" | "good" | "weak";

export function aecQuality(attenuationDb: number): { quality: AecQuality; label: string; text: string } {
  const n = Number.isFinite(attenuationDb) ? Math.max(0, attenuationDb) : 0;
  const quality: AecQuality = n >= 15 ? "excellent" : n >= 10 ? "good" : "weak";
  const label = { excellent: "Отлично", good: "Хорошо", weak: "Слабо" }[quality];
  return { quality, label, text: `${n.toFixed(1)} дБ` };
}

export function levelFromRms(rms: number): number {
  if (!Number.isFinite(rms) || rms <= 0) return 0;
  if (rms >= 1) return 1;
  return Math.max(0, Math.min(1, (rmsToDb(rms) + 60) / 60));
}

export type LiveVoiceMode = "hands-free" | "push-to-talk";

export function voiceStatusLabel(
  status: string,
  muted: boolean,
  pushToTalkHeld = false,
  mode: LiveVoiceMode | string = "hands-free",
): string {
  if (muted || status === "muted") return "Заглушён";
  switch (status) {
    case "connecting":
      return "Подключение…";
    case "relinking":
      return LINK_LOST_LABEL;
    case "speaking":
      return "Говорит";
    case "listening":
      if (mode === "push-to-talk") return pushToTalkHeld ? "Слушает (PTT)" : "На связи";
      return "Слушает";
    case "error":
      return "Ошибка";
    case "ended":
      return CALL_ENDED;
    default:
      return "На связи";
  }
}

export const CALL_ENDED = "Звонок завершён";
export const LINK_LOST_LABEL = "Связь с агентом потеряна, восстанавливаем…";

const END_REASONS: Readonly<Record<string, string>> = {
  disconnected: "связь с агентом прервалась",
  playback_failed: "звук не воспроизводится",
  setup_timeout: "агент не ответил",
  route_change: "сменилось звуковое устройство",
  audio_failure: "сбой звука",
  audio_capture_failed: "микрофон перестал работать",
  capture_format: "микрофон перестал работать",
};

export const CALL_BROKEN = "Звонок прервался";

// Failures of a call that a person can act on, said in words; the code stays
// beside them so the failure can still be reported as it was.
const FAILURE_REASONS: Readonly<Record<string, string>> = {
  LIVE_NOT_NEGOTIATED: "связь с агентом потеряна",
  // The call held for the agent's connection and it did not come back.
  LIVE_LINK_LOST: "связь с агентом потеряна",
  LIVE_TRANSPORT_FAILED: "связь с агентом потеряна",
  LIVE_TRANSPORT_OVERFLOW: "связь с агентом не успевает передавать звук",
  LIVE_CLOSE_TIMEOUT: "агент не подтвердил конец звонка",
  LIVE_CLOSE_FAILED: "агент не подтвердил конец звонка",
  LIVE_SETUP_TIMEOUT: "агент не ответил",
};

/** A failed call's code in words, with the code beside them; null for a code without words here. */
export function callFailureLabel(code: string): string | null {
  const reason = FAILURE_REASONS[code.trim()];
  return reason === undefined ? null : `${CALL_BROKEN}: ${reason} (${code.trim()})`;
}

/** An ended call, with why when it is known; an agent's own reason is shown as it came. */
export function callEndedLabel(reason: string | null): string {
  if (reason === null || reason === "") return CALL_ENDED;
  return `${CALL_ENDED}: ${END_REASONS[reason] ?? reason}`;
}
