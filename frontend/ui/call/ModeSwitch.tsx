// The two-way choice between hands-free talk and push-to-talk.
import type { JSX } from "preact";
import type { LiveVoiceMode } from "./callDisplay";

const CHOICES: ReadonlyArray<{ mode: LiveVoiceMode; label: string }> = [
  { mode: "hands-free", label: "Hands-free" },
  { mode: "push-to-talk", label: "Push-to-Talk" },
];

export interface ModeSwitchProps {
  mode: LiveVoiceMode;
  label: string;
  onModeChange: (mode: LiveVoiceMode) => void;
}

export function ModeSwitch({ mode, label, onModeChange }: ModeSwitchProps): JSX.Element {
  return (
    <div class="zun-voice-segmented" role="radiogroup" aria-label={label}>
      {CHOICES.map((choice) => (
        <button
          key={choice.mode}
          type="button"
          role="radio"
          aria-checked={choice.mode === mode}
          class={`zun-voice-seg-btn${choice.mode === mode ? " is-active" : ""}`}
          onClick={() => onModeChange(choice.mode)}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}
