// The main window's one live call: started from the chat header, the composer,
// the palette or the tray, shown as the pill or the overlay, ended by hanging
// up, by locking or by leaving the window.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import type { LiveVoiceCall } from "../call/liveCall";
import { startLiveVoiceCall } from "../call/startLiveVoiceCall";
import type { VoiceCallState } from "../call/voiceCallState";
import type { DesktopSettings, LiveVoiceMode } from "../desktopSettings";
import { safeListen } from "../hostBridge";
import type { AgentSummary } from "../snapshot";
import { buildVoiceCallState, callActive } from "./liveCallState";

export const CALL_NEEDS_AGENT = "Для звонка подключите агента";
export const LIVE_VOICE_EVENT = "zun://live-voice";
const CLOCK_TICK_MS = 1_000;

export type StartCall = (agent: string, onChange: () => void, gate: () => boolean) => LiveVoiceCall;

export interface LiveCallInputs {
  /** The active agent, or the empty text. */
  agentId: string;
  online: boolean;
  /** The features of the active agent's welcome. */
  features: readonly string[];
  settings: DesktopSettings;
  agents: readonly AgentSummary[];
  /** Read at the moment of a start, not from the last render. */
  isLocked(): boolean;
  /** The pool's one live-call slot. */
  acquireSlot(agentId: string): boolean;
  updateSettings(change: Partial<DesktopSettings>): unknown;
  showBanner(text: string): void;
  startCall?: StartCall;
  newRequestId?: () => string;
}

export interface LiveCallBindings {
  voice: VoiceCallState;
  expanded: boolean;
  onToggleMute(): void;
  onModeChange(mode: LiveVoiceMode): void;
  onPttChange(held: boolean): void;
  onPttHotkeyChange(key: string): void;
  onBargeIn(): void;
  onEndCall(): void;
  onExpand(): void;
  onMinimize(): void;
}

export interface LiveCall {
  /** The workspace's `liveVoiceActive`. */
  active: boolean;
  start(): void;
  end(): void;
  /** What the call screens get; null without a call. */
  screen: LiveCallBindings | null;
}

export function useLiveCall(inputs: LiveCallInputs): LiveCall {
  const latest = useRef(inputs);
  latest.current = inputs;
  // Held in references as well as in state: two starts in one tick (a double
  // click, the tray at the same moment) must see the first one's call.
  const callRef = useRef<LiveVoiceCall | null>(null);
  const pttRef = useRef(false);
  const [call, setCall] = useState<LiveVoiceCall | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [pttHeld, setPttHeld] = useState(false);
  const [, setVersion] = useState(0);
  const rerender = useCallback(() => setVersion((version) => version + 1), []);

  const end = useCallback(() => {
    const current = callRef.current;
    callRef.current = null;
    pttRef.current = false;
    setCall(null);
    setExpanded(false);
    setPttHeld(false);
    current?.stop();
  }, []);

  const start = useCallback(() => {
    const now = latest.current;
    if (now.isLocked()) return;
    if (callRef.current !== null) {
      setExpanded(true);
      return;
    }
    if (!now.online || now.agentId === "") {
      now.showBanner(CALL_NEEDS_AGENT);
      return;
    }
    if (!now.acquireSlot(now.agentId)) return;
    // Read at every frame, so a mode switched mid-call applies at once.
    const gate = () => latest.current.settings.liveVoiceMode !== "push-to-talk" || pttRef.current;
    let created: LiveVoiceCall;
    try {
      created = (now.startCall ?? startLiveVoiceCall)(now.agentId, rerender, gate);
    } catch {
      now.showBanner(CALL_NEEDS_AGENT);
      return;
    }
    callRef.current = created;
    setCall(created);
    setExpanded(true);
    const request = (now.newRequestId ?? (() => crypto.randomUUID()))();
    created.voice
      .start({ current: true, foreground: true, features: now.features, request })
      .catch(() => {
        if (callRef.current === created) latest.current.showBanner(CALL_NEEDS_AGENT);
      });
  }, [rerender]);

  useEffect(() => safeListen<unknown>(LIVE_VOICE_EVENT, () => start()), [start]);
  useEffect(() => end, [end]);

  const active = callActive(call);
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(rerender, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [active, rerender]);

  const screen: LiveCallBindings | null =
    call === null
      ? null
      : {
          voice: buildVoiceCallState({
            call,
            settings: inputs.settings,
            agents: inputs.agents,
            pttHeld,
            nowMs: Date.now(),
          }),
          expanded,
          onToggleMute: () => call.voice.mute(!call.voice.muted),
          onModeChange: (mode) => void latest.current.updateSettings({ liveVoiceMode: mode }),
          onPttChange: (held) => {
            pttRef.current = held;
            setPttHeld(held);
          },
          onPttHotkeyChange: (key) => void latest.current.updateSettings({ pttHotkey: key }),
          onBargeIn: () => call.voice.interrupt(),
          onEndCall: end,
          onExpand: () => setExpanded(true),
          onMinimize: () => setExpanded(false),
        };

  return { active, start, end, screen };
}
