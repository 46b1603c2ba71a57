// What the call screens show of the one live call, as the main window's root
// hands it to them, and the fixed choices they offer.
import { callEndedLabel, LINK_LOST_LABEL, type LiveVoiceMode, voiceStatusLabel } from "./callDisplay";

/**
 * "idle" only without a call, "ended" for a call that ended by itself and is
 * still on screen, "relinking" while the agent's link is lost and being
 * re-established; every other call state outside the named ones shows as "connecting".
 */
export type VoiceCallStatus = "idle" | "connecting" | "relinking" | "listening" | "speaking" | "muted" | "error" | "ended";

export interface VoiceCallState {
  status: VoiceCallStatus;
  mode: LiveVoiceMode;
  agentId: string | null;
  agentName: string | null;
  muted: boolean;
  /** The overlay's hold button is pressed. */
  pttActive: boolean;
  /** Shown only; the key itself is handled elsewhere. */
  pttHotkey: string;
  inputRms: number;
  outputRms: number;
  /** The call reports an active echo canceller. */
  aecEnabled: boolean;
  durationSec: number;
  /** The call's failure as a person reads it. */
  error: string | null;
  /** Why an ended call ended, when it did not end at the person's word. */
  endReason?: string | null;
}

/** Relative heights of the pill's five level bars. */
export const PILL_WAVE_WEIGHTS: readonly number[] = Object.freeze([0.45, 0.78, 1, 0.72, 0.42]);

export const PTT_HOTKEY_PRESETS: readonly string[] = Object.freeze([
  "RightAlt",
  "Space",
  "F8",
  "CapsLock",
  "CommandOrControl+Shift+Space",
]);

export function otherMode(mode: LiveVoiceMode): LiveVoiceMode {
  return mode === "push-to-talk" ? "hands-free" : "push-to-talk";
}

/** The status a screen shows: a muted call reads as muted whatever its state. */
export function shownStatus(voice: Pick<VoiceCallState, "muted" | "status">): string {
  return voice.muted && voice.status !== "relinking" ? "muted" : voice.status;
}

/** The status line of the call screens. */
export function callStatusText(voice: Pick<VoiceCallState, "status" | "muted" | "pttActive" | "mode" | "endReason">): string {
  if (voice.status === "ended") return callEndedLabel(voice.endReason ?? null);
  if (voice.status === "relinking") return LINK_LOST_LABEL;
  return voiceStatusLabel(voice.status, voice.muted, voice.pttActive, voice.mode);
}

/** Icon size in the call screens' buttons, in CSS pixels (the style sheet may override it). */
/** The call ended or broke: its time no longer runs, so none is shown. */
export function callOver(voice: Pick<VoiceCallState, "status">): boolean {
  return voice.status === "ended" || voice.status === "error";
}

export const CALL_ICON_SIZE = 16;

// The levels (rings, bars and figures alike) are shown four times a second, as
// fast as a person reads a figure, and in the same frame: each shown change
// repaints the orb and what lies under it, which without a GPU is most of a
// call's CPU.
export const LEVEL_PERIOD_MS = 250;
