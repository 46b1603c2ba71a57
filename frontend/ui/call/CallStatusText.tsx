// The call's status in words. A lost link is announced the moment it is said:
// it comes as a new alert, which a screen reader reads at once.
import type { JSX } from "preact";
import { callStatusText, type VoiceCallState } from "./voiceCallState";

export function CallStatusText({ voice }: { voice: VoiceCallState }): JSX.Element {
  const text = callStatusText(voice);
  if (voice.status === "relinking") {
    return (
      <span key="link-lost" class="zun-voice-link-lost" role="alert">
        {text}
      </span>
    );
  }
  return <span key="status">{text}</span>;
}
