// The one call on screen: the full overlay when expanded, else the pill. It
// follows every change of the call, and its clock while the call is active.
import { useEffect, useState } from "preact/hooks";
import { LiveVoiceOverlay } from "../call/LiveVoiceOverlay";
import { VoicePill } from "../call/VoicePill";
import type { LiveCallView } from "./useLiveCall";

export const CLOCK_TICK_MS = 1_000;

export function LiveCallScreen({ view, active }: { view: LiveCallView | null; active: boolean }) {
  const [, setVersion] = useState(0);
  useEffect(() => view?.subscribe(() => setVersion((version) => version + 1)), [view]);
  useEffect(() => {
    if (view === null || !active) return undefined;
    const timer = setInterval(() => setVersion((version) => version + 1), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [view, active]);
  if (view === null) return null;
  const screen = view.bindings();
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
