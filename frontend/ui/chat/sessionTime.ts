// How long ago a session was last active, as the sessions sidebar shows it:
// shorter than the settings' lists ("2 ч"), and from one day on the date.

const MINUTE_S = 60;
const HOUR_S = 60 * MINUTE_S;
const DAY_S = 24 * HOUR_S;

const DAY_AND_MONTH = new Intl.DateTimeFormat("ru-RU", { day: "2-digit", month: "2-digit" });

/** `t` and `now` in milliseconds; a time in the future reads "только что". */
export function formatRelativeTime(t: number, now: number = Date.now()): string {
  // An unknown time has no date either, and formatting it would throw; an
  // agent that never dated a session sends 0, which is no date in 1970.
  if (!Number.isFinite(t) || t <= 0) return "";
  const s = Math.max(0, Math.floor((now - t) / 1000));
  if (s < MINUTE_S) return "только что";
  if (s < HOUR_S) return `${Math.floor(s / MINUTE_S)} мин`;
  if (s < DAY_S) return `${Math.floor(s / HOUR_S)} ч`;
  return DAY_AND_MONTH.format(t);
}
