// The one call on screen: the full overlay when expanded, else the pill. It
// follows every change of the call, and its clock while the call is active.
import { useEffect, useState } from "preact/hooks";
import { LiveVoiceOverlay } from "../call/LiveVoiceOverlay";
import { VoicePill } from "../call/VoicePill";
import { LEVEL_PERIOD_MS } from "../call/voiceCallState";
import type { LiveCallBindings, LiveCallView } from "./useLiveCall";
import { memo } from "../components/memo";

export const CLOCK_TICK_MS = 1_000;

// What the screen shows apart from the levels and the clock, which have
// periods of their own.
function shownApartFromLevels({ voice, expanded }: LiveCallBindings): string {
  return JSON.stringify({ ...voice, inputRms: 0, outputRms: 0, durationSec: 0, expanded });
}

/**
 * Redraws the screen at once for a change a person reads (state, mute, mode,
 * an error), and for the levels, which change with every microphone frame
 * (about fifty times a second), at most once per level period: the screens
 * show levels only that often, and each redraw of the whole overlay is script
 * and garbage for nothing.
 */
function useCallRedraws(view: LiveCallView | null, redraw: () => void): void {
  useEffect(() => {
    if (view === null) return undefined;
    let shown = shownApartFromLevels(view.bindings());
    let levels: ReturnType<typeof setTimeout> | null = null;
    const now = (): void => {
      if (levels !== null) clearTimeout(levels);
      levels = null;
      redraw();
    };
    const unsubscribe = view.subscribe(() => {
      const current = shownApartFromLevels(view.bindings());
      if (current !== shown) {
        shown = current;
        now();
      } else {
        levels ??= setTimeout(now, LEVEL_PERIOD_MS);
      }
    });
    return () => {
      unsubscribe();
      if (levels !== null) clearTimeout(levels);
    };
  }, [view, redraw]);
}

export const LiveCallScreen = memo(function LiveCallScreen({ view, active }: { view: LiveCallView | null; active: boolean }) {
  const [, setVersion] = useState(0);
  const [redraw] = useState(() => () => setVersion((version) => version + 1));
  useCallRedraws(view, redraw);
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
});
