// The one call on screen: the full overlay when expanded, else the pill. It
// follows every change of the call, and its clock while the call is active.
import { useEffect, useRef, useState } from "preact/hooks";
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

interface ShownLevels {
  inputRms: number;
  outputRms: number;
}

const levelsOf = ({ voice }: LiveCallBindings): ShownLevels => ({ inputRms: voice.inputRms, outputRms: voice.outputRms });

// A hidden window (closed to the tray, or its desktop elsewhere) is shown
// nothing: its levels and clock wait until it is seen again.
const windowHidden = (): boolean => typeof document !== "undefined" && document.visibilityState === "hidden";

function onWindowShown(redraw: () => void): () => void {
  if (typeof document === "undefined") return () => {};
  const shown = (): void => {
    if (!windowHidden()) redraw();
  };
  document.addEventListener("visibilitychange", shown);
  return () => document.removeEventListener("visibilitychange", shown);
}

/**
 * Redraws the screen at once for a change a person reads (state, mute, mode,
 * an error), and for the levels, which change with every microphone frame
 * (about fifty times a second), at most once per level period. The levels
 * shown move only with these redraws: the clock's keeps the levels last
 * shown, since every step of the rings and figures repaints the orb and what
 * lies under it, without a GPU the largest part of what a call costs.
 */
function useCallRedraws(view: LiveCallView | null, redraw: () => void): { current: ShownLevels | null } {
  const shownLevels = useRef<ShownLevels | null>(null);
  useEffect(() => {
    if (view === null) return undefined;
    shownLevels.current = levelsOf(view.bindings());
    let shown = shownApartFromLevels(view.bindings());
    let levels: ReturnType<typeof setTimeout> | null = null;
    const now = (): void => {
      if (levels !== null) clearTimeout(levels);
      levels = null;
      shownLevels.current = levelsOf(view.bindings());
      redraw();
    };
    const unsubscribe = view.subscribe(() => {
      const current = shownApartFromLevels(view.bindings());
      if (current !== shown) {
        shown = current;
        now();
      } else if (!windowHidden()) {
        levels ??= setTimeout(now, LEVEL_PERIOD_MS);
      }
    });
    const offShown = onWindowShown(now);
    return () => {
      unsubscribe();
      offShown();
      if (levels !== null) clearTimeout(levels);
      shownLevels.current = null;
    };
  }, [view, redraw]);
  return shownLevels;
}

export const LiveCallScreen = memo(function LiveCallScreen({ view, active }: { view: LiveCallView | null; active: boolean }) {
  const [, setVersion] = useState(0);
  const [redraw] = useState(() => () => setVersion((version) => version + 1));
  const shownLevels = useCallRedraws(view, redraw);
  useEffect(() => {
    if (view === null || !active) return undefined;
    const timer = setInterval(() => {
      if (!windowHidden()) setVersion((version) => version + 1);
    }, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [view, active]);
  if (view === null) return null;
  const screen = view.bindings();
  const voice = shownLevels.current === null ? screen.voice : { ...screen.voice, ...shownLevels.current };
  if (!screen.expanded) {
    return (
      <VoicePill
        voice={voice}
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
      voice={voice}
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
