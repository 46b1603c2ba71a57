// The one call on screen: the full overlay when expanded, else the pill.
import { LiveVoiceOverlay } from "../call/LiveVoiceOverlay";
import { VoicePill } from "../call/VoicePill";
import type { LiveCallBindings } from "./useLiveCall";

export function LiveCallScreen({ screen }: { screen: LiveCallBindings | null }) {
  if (screen === null) return null;
  if (!screen.expanded) {
    return (
      <VoicePill
        voice={screen.voice}
        onToggleMute={screen.onToggleMute}
        onModeChange={screen.onModeChange}
        onEndCall={screen.onEndCall}
        onExpand={screen.onExpand}
      />
    );
  }
  return (
    <LiveVoiceOverlay
      open
      voice={screen.voice}
      onToggleMute={screen.onToggleMute}
      onModeChange={screen.onModeChange}
      onPttChange={screen.onPttChange}
      onPttHotkeyChange={screen.onPttHotkeyChange}
      onBargeIn={screen.onBargeIn}
      onEndCall={screen.onEndCall}
      onMinimize={screen.onMinimize}
    />
  );
}
