// The full call dialog: a level orb, who and how long, the levels, the error,
// the talk mode with its hold button, and the call's controls. Neither Escape
// nor a click outside ends it: Escape minimises it to the pill, as the
// minimise button does, and only hanging up ends the call.
import type { JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { AudioCheckPanel } from "./AudioCheckPanel";
import { formatCallTimer, formatDb, levelFromRms, type LiveVoiceMode, rmsToDb } from "./callDisplay";
import { LineIcon, type LineIconName } from "../components/LineIcon";
import { useModalKeyboard } from "../components/keyboardPlace";
import { bargeInThen, hangUpThen, setMutedThen } from "./engineControls";
import { ModeSwitch } from "./ModeSwitch";
import { PttHoldButton } from "./PttHoldButton";
import { CallStatusText } from "./CallStatusText";
import { CALL_ICON_SIZE, callOver, shownStatus, type VoiceCallState } from "./voiceCallState";

export interface LiveVoiceOverlayProps {
  open: boolean;
  voice: VoiceCallState;
  onToggleMute: () => void;
  onModeChange: (mode: LiveVoiceMode) => void;
  onPttChange: (held: boolean) => void;
  onBargeIn: () => void;
  onEndCall: () => void;
  onMinimize: () => void;
  /** Handed to the inline audio check; without it a key chosen there is not kept. */
  onPttHotkeyChange?: (key: string) => void;
}

const MINIMIZE = "Свернуть в мини-пилюлю";
const ORB_ICON_SIZE = 32;
const keepNoKey = (): void => {};

const scale = (level: number, reach: number): string => `scale(${(1 + level * reach).toFixed(3)})`;


function orbIcon(voice: VoiceCallState): LineIconName {
  if (voice.muted) return "mic_off";
  return voice.status === "speaking" ? "speaker" : "voice";
}

function VoiceOrb({ voice }: { voice: VoiceCallState }): JSX.Element {
  const input = voice.muted ? 0 : levelFromRms(voice.inputRms);
  const level = Math.max(input, levelFromRms(voice.outputRms));
  return (
    <div class={`zun-voice-orb-wrap is-${shownStatus(voice)}`}>
      <span class="zun-voice-orb-ring is-outer" style={{ transform: scale(level, 0.42) }} />
      <span class="zun-voice-orb-ring is-inner" style={{ transform: scale(level, 0.24) }} />
      <span class="zun-voice-orb-core">
        <LineIcon size={ORB_ICON_SIZE} name={orbIcon(voice)} />
      </span>
    </div>
  );
}

function CallStage({ voice, onModeChange, onPttChange }: Pick<LiveVoiceOverlayProps, "voice" | "onModeChange" | "onPttChange">): JSX.Element {
  return (
    <div class="zun-voice-stage">
      <VoiceOrb voice={voice} />
      <div class="zun-voice-identity">
        <h2 class="zun-voice-agent-title">{voice.agentName || "Zun Live Voice"}</h2>
        <div class="zun-voice-status-line">
          <span class={`zun-voice-status-dot is-${shownStatus(voice)}`} />
          <CallStatusText voice={voice} />
          {!callOver(voice) && (
            <>
              <span>·</span>
              <span class="zun-voice-duration">{formatCallTimer(voice.durationSec)}</span>
            </>
          )}
        </div>
        <div class="zun-voice-levels-readout">
          <span>{`Вход: ${formatDb(rmsToDb(voice.inputRms))}`}</span>
          <span>{`Выход: ${formatDb(rmsToDb(voice.outputRms))}`}</span>
        </div>
      </div>
      {voice.error && (
        <div class="zun-voice-error-banner" role="alert">
          {voice.error}
        </div>
      )}
      <ModeSwitch mode={voice.mode} label="Режим передачи голоса" onModeChange={onModeChange} />
      {voice.mode === "push-to-talk" && <PttHoldButton pttHotkey={voice.pttHotkey} onPttChange={onPttChange} />}
    </div>
  );
}

export function LiveVoiceOverlay(props: LiveVoiceOverlayProps): JSX.Element | null {
  const { open, voice, onToggleMute, onModeChange, onBargeIn, onEndCall, onMinimize, onPttHotkeyChange } = props;
  const [checking, setChecking] = useState(false);
  // The call holds the keyboard while it is shown. Minimised, it gives it
  // back to where the call was started from; hung up, the person goes on in
  // the message field.
  const backdrop = useRef<HTMLDivElement>(null);
  const hungUp = useRef(false);
  useModalKeyboard(backdrop, open, () => !hungUp.current);
  if (!open) return null;
  return (
    <div
      ref={backdrop}
      class="zun-voice-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label="Живой разговор Zun Live Voice"
      onKeyDown={(event) => {
        // A key being assigned for push-to-talk takes its Escape before this.
        if (event.key !== "Escape" || event.defaultPrevented) return;
        event.preventDefault();
        event.stopPropagation();
        onMinimize();
      }}
    >
      <div class="zun-voice-modal">
        <div class="zun-voice-modal-header">
          <div class="zun-voice-modal-meta">
            <span class="zun-voice-live-tag">Gemini Live</span>
            <span
              class={`zun-voice-aec-badge ${voice.aecEnabled ? "is-on" : "is-off"}`}
              title="Встроенное эхоподавление звукового движка"
            >
              {`Эхоподавление ${voice.aecEnabled ? "ВКЛ" : "ВЫКЛ"}`}
            </span>
          </div>
          <div class="zun-voice-modal-top-actions">
            <button
              type="button"
              class={`zun-voice-ctl-btn${checking ? " is-active" : ""}`}
              aria-pressed={checking}
              onClick={() => setChecking((shown) => !shown)}
            >
              AudioCheck
            </button>
            <button type="button" class="zun-voice-ctl-btn" title={MINIMIZE} aria-label={MINIMIZE} onClick={onMinimize}>
              <LineIcon size={CALL_ICON_SIZE} name="minimize" />
            </button>
          </div>
        </div>
        {checking ? (
          <div class="zun-voice-ac-wrap">
            <AudioCheckPanel
              mode={voice.mode}
              pttHotkey={voice.pttHotkey}
              liveInputRms={voice.inputRms}
              onModeChange={onModeChange}
              onPttHotkeyChange={onPttHotkeyChange ?? keepNoKey}
              onClose={() => setChecking(false)}
            />
          </div>
        ) : (
          <CallStage voice={voice} onModeChange={onModeChange} onPttChange={props.onPttChange} />
        )}
        <div class="zun-voice-modal-footer">
          <button
            type="button"
            class={`zun-voice-ctl-btn${voice.muted ? " is-muted" : ""}`}
            onClick={() => void setMutedThen(!voice.muted, onToggleMute)}
          >
            <LineIcon size={CALL_ICON_SIZE} name={voice.muted ? "mic_off" : "voice"} />
            {voice.muted ? "Вкл. микрофон" : "Заглушить"}
          </button>
          <button
            type="button"
            class="zun-voice-ctl-btn"
            title="Сразу останавливает воспроизведение ответа агента и перебивает его"
            onClick={() => void bargeInThen(onBargeIn)}
          >
            Перебить (Barge-in)
          </button>
          <button
            type="button"
            class="zun-voice-ctl-btn is-danger"
            onClick={() => {
              hungUp.current = true;
              void hangUpThen(onEndCall);
            }}
          >
            <LineIcon size={CALL_ICON_SIZE} name="hangup" />
            Завершить
          </button>
        </div>
      </div>
    </div>
  );
}
