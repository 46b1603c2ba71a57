// The running call minimised to a small bar: level bars, who and how long,
// and the call's main controls.
import type { JSX } from "preact";
import { formatCallTimer, levelFromRms, type LiveVoiceMode } from "./callDisplay";
import { LineIcon } from "../components/LineIcon";
import { hangUpThen, setMutedThen } from "./engineControls";
import { CallStatusText } from "./CallStatusText";
import { SpokenPause } from "../components/spokenPieces";
import { CALL_ICON_SIZE, callOver, otherMode, PILL_WAVE_WEIGHTS, shownStatus, type VoiceCallState } from "./voiceCallState";

export interface VoicePillProps {
  voice: VoiceCallState;
  onToggleMute: () => void;
  onModeChange: (mode: LiveVoiceMode) => void;
  onEndCall: () => void;
  onExpand: () => void;
}

const EXPAND_SCREEN = "Раскрыть экран Live Voice";

/** Bar heights in whole percent: 22 % at rest, up to 100 % for the loudest. */
export function pillBarHeights(level: number): number[] {
  return PILL_WAVE_WEIGHTS.map((weight) => Math.round(22 + Math.min(1, level * weight * 1.15) * 78));
}

export function VoicePill({ voice, onToggleMute, onModeChange, onEndCall, onExpand }: VoicePillProps): JSX.Element {
  const level = voice.muted ? 0 : levelFromRms(Math.max(voice.inputRms, voice.outputRms));
  const status = shownStatus(voice);
  const muteLabel = voice.muted ? "Включить микрофон" : "Заглушить микрофон";

  const expandByKey = (event: KeyboardEvent): void => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onExpand();
  };

  return (
    <aside class={`zun-voice-pill is-${status}`} aria-label="Активный голосовой звонок">
      <button type="button" class="zun-voice-pill-wave-btn" title={EXPAND_SCREEN} aria-label={EXPAND_SCREEN} onClick={onExpand}>
        {pillBarHeights(level).map((height, index) => (
          <span key={index} class="zun-voice-wave-bar" style={{ height: `${height}%` }} />
        ))}
      </button>
      <div class="zun-voice-pill-info" role="button" tabIndex={0} onClick={onExpand} onKeyDown={expandByKey}>
        <div class="zun-voice-pill-top">
          <span class="zun-voice-pill-name">{voice.agentName || "Zun Live"}</span>
          {!callOver(voice) && (
            <>
              <SpokenPause />
              <span class="zun-voice-pill-timer">{formatCallTimer(voice.durationSec)}</span>
            </>
          )}
        </div>
        <SpokenPause />
        <div class="zun-voice-pill-status">
          <span class={`zun-voice-status-dot is-${status}`} />
          {voice.status === "error" && voice.error ? voice.error : <CallStatusText voice={voice} />}
        </div>
      </div>
      <div class="zun-voice-pill-controls">
        <button
          type="button"
          class={`zun-voice-pill-btn${voice.muted ? " is-muted" : ""}`}
          title={muteLabel}
          aria-label={muteLabel}
          onClick={() => void setMutedThen(!voice.muted, onToggleMute)}
        >
          <LineIcon size={CALL_ICON_SIZE} name={voice.muted ? "mic_off" : "voice"} />
        </button>
        {/* Heard as the mode it turns on and whether that mode is on; drawn as the mode in use. */}
        <button
          type="button"
          class="zun-voice-pill-mode-btn"
          title="Переключить режим Hands-free / Push-to-Talk"
          aria-label="Режим Push-to-Talk"
          aria-pressed={voice.mode === "push-to-talk"}
          onClick={() => onModeChange(otherMode(voice.mode))}
        >
          <span aria-hidden="true" data-drawn={voice.mode === "push-to-talk" ? "PTT" : "Hands-free"} />
        </button>
        <button type="button" class="zun-voice-pill-btn" title="Развернуть оверлей" aria-label="Развернуть оверлей" onClick={onExpand}>
          <LineIcon size={CALL_ICON_SIZE} name="expand" />
        </button>
        <button
          type="button"
          class="zun-voice-pill-btn is-danger"
          title="Завершить звонок"
          aria-label="Завершить звонок"
          onClick={() => void hangUpThen(onEndCall)}
        >
          <LineIcon size={CALL_ICON_SIZE} name="hangup" />
        </button>
      </div>
    </aside>
  );
}
