// What the call screens show of the main window's one call, read fresh from
// the call on every render.
import type { LiveVoiceState } from "../../core";
import { callFailureLabel } from "../call/callDisplay";
import type { LiveVoiceCall } from "../call/liveCall";
import type { VoiceCallState, VoiceCallStatus } from "../call/voiceCallState";
import type { DesktopSettings } from "../desktopSettings";
import { readableError } from "../errorText";
import type { AgentSummary } from "../snapshot";

const SHOWN_AS_ITSELF: ReadonlySet<LiveVoiceState> = new Set(["error", "muted", "speaking", "listening"]);
// A call that ended by itself stays on screen until hung up; it must read as
// ended, not as a connection that never comes.
const ENDED: ReadonlySet<LiveVoiceState> = new Set(["idle", "closing"]);

export function callStatus(state: LiveVoiceState): VoiceCallStatus {
  if (SHOWN_AS_ITSELF.has(state)) return state as VoiceCallStatus;
  return ENDED.has(state) ? "ended" : "connecting";
}

/** A call in progress: it neither ended nor failed. */
export function callActive(call: LiveVoiceCall | null): boolean {
  return call !== null && !ENDED.has(call.voice.state) && call.voice.state !== "error";
}

export interface CallStateInputs {
  call: LiveVoiceCall | null;
  settings: Pick<DesktopSettings, "liveVoiceMode" | "pttHotkey">;
  agents: readonly Pick<AgentSummary, "id" | "name">[];
  pttHeld: boolean;
  nowMs: number;
}

export function buildVoiceCallState({ call, settings, agents, pttHeld, nowMs }: CallStateInputs): VoiceCallState {
  const voice = call?.voice;
  const startedAt = voice?.startedAtMs ?? null;
  const mode = settings.liveVoiceMode === "push-to-talk" ? "push-to-talk" : "hands-free";
  // The meters show what the agent hears: nothing while the push-to-talk gate is shut or the link is lost.
  const status = voice ? callStatus(voice.state) : "idle";
  // A lost link outranks what the call was doing: nothing reaches the agent meanwhile.
  const relinking = voice?.linkLostAtMs != null && status !== "ended" && status !== "error";
  const heard = (mode === "hands-free" || pttHeld) && !relinking;
  return {
    status: relinking ? "relinking" : status,
    mode,
    agentId: call?.id ?? null,
    agentName: (call && agents.find((agent) => agent.id === call.id)?.name) ?? null,
    muted: voice?.muted ?? false,
    pttActive: pttHeld,
    pttHotkey: settings.pttHotkey,
    inputRms: heard ? (voice?.inputLevel ?? 0) : 0,
    outputRms: voice?.outputLevel ?? 0,
    aecEnabled: call?.audioPath() === "native",
    durationSec: startedAt === null ? 0 : Math.max(0, Math.floor((nowMs - startedAt) / 1000)),
    endReason: voice?.endReason || null,
    error: voice?.error ? failureText(shownFailure(call, voice.error)) : null,
  };
}

function failureText(code: string): string {
  return callFailureLabel(code) ?? readableError(code);
}

// A refused start says only PERMISSION_DENIED; the call knows whether the
// microphone was missing or refused.
function shownFailure(call: LiveVoiceCall | null, code: string): string {
  if (code !== "PERMISSION_DENIED") return code;
  return call?.audioFailure?.() ?? code;
}
