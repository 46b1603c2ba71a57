// The main window's one live call: started from the chat header, the composer,
// the palette or the tray, shown as the pill or the overlay, ended by hanging
// up, by locking or by leaving the window.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { LIVE_SETUP_TIMEOUT_MS } from "../../core/live/voice";
import { setPttThen } from "../call/engineControls";
import type { LiveVoiceCall } from "../call/liveCall";
import { holdPttKey, pttKeyRefused, type PttKeyHold } from "../call/pttKeyGrab";
import { startLiveVoiceCall } from "../call/startLiveVoiceCall";
import type { VoiceCallState } from "../call/voiceCallState";
import type { DesktopSettings, LiveVoiceMode } from "../desktopSettings";
import { isDesktopShell, safeListen } from "../hostBridge";
import type { AgentSummary } from "../snapshot";
import { buildVoiceCallState, callActive } from "./liveCallState";

export const CALL_NEEDS_AGENT = "Для звонка подключите агента";
export const LIVE_VOICE_EVENT = "zun://live-voice";
export { pttKeyRefused } from "../call/pttKeyGrab";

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
  /** A line that clears itself after a while. */
  showPassingBanner(text: string): void;
  /** Clears the line only while it still reads `text`. */
  clearBanner(text: string): void;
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
  /** What the call screens show; null without a call. */
  screen: LiveCallView | null;
}

/**
 * The call as its screens read it. The call changes with every microphone
 * frame; only the screens follow each change, the window only when the call
 * starts or stops being active.
 */
export interface LiveCallView {
  subscribe(listener: () => void): () => void;
  /** Built fresh at each call, the duration from the clock. */
  bindings(): LiveCallBindings;
}

export function useLiveCall(inputs: LiveCallInputs): LiveCall {
  const latest = useRef(inputs);
  latest.current = inputs;
  // Held in references as well as in state: two starts in one tick (a double
  // click, the tray at the same moment) must see the first one's call.
  const callRef = useRef<LiveVoiceCall | null>(null);
  const pttRef = useRef(false);
  const expandedRef = useRef(false);
  const [call, setCall] = useState<LiveVoiceCall | null>(null);
  const [active, setActive] = useState(false);
  const listeners = useRef(new Set<() => void>());
  // A press while the agent was not online, answered when it comes online in time.
  const pressedOffline = useRef<{ agentId: string; atMs: number } | null>(null);

  const activeRef = useRef(false);
  const changed = useCallback(() => {
    const nowActive = callActive(callRef.current);
    // A call that ended or failed by itself steps aside to the pill, so the
    // window takes input again while its outcome stays in view.
    if (activeRef.current && !nowActive) expandedRef.current = false;
    activeRef.current = nowActive;
    setActive(nowActive);
    for (const listener of [...listeners.current]) listener();
  }, []);

  const end = useCallback(() => {
    const current = callRef.current;
    callRef.current = null;
    pttRef.current = false;
    expandedRef.current = false;
    activeRef.current = false;
    setCall(null);
    setActive(false);
    current?.stop();
  }, []);

  const expand = useCallback(
    (value: boolean) => {
      expandedRef.current = value;
      changed();
    },
    [changed],
  );

  const start = useCallback(() => {
    const now = latest.current;
    if (now.isLocked()) return;
    if (callRef.current !== null) {
      expand(true);
      return;
    }
    if (!now.online || now.agentId === "") {
      // The ask is answered by the agent coming online, not by a click. The
      // press is kept as long as a call's setup may take, so an agent still
      // connecting (right after a start, before its welcome) takes the call
      // instead of taking the words away with nothing in their place.
      now.showPassingBanner(CALL_NEEDS_AGENT);
      pressedOffline.current = { agentId: now.agentId, atMs: Date.now() };
      return;
    }
    pressedOffline.current = null;
    if (!now.acquireSlot(now.agentId)) return;
    // Read at every frame, so a mode switched mid-call applies at once.
    const gate = () => latest.current.settings.liveVoiceMode !== "push-to-talk" || pttRef.current;
    let created: LiveVoiceCall;
    try {
      created = (now.startCall ?? startLiveVoiceCall)(now.agentId, changed, gate);
    } catch {
      now.showPassingBanner(CALL_NEEDS_AGENT);
      return;
    }
    callRef.current = created;
    expandedRef.current = true;
    setCall(created);
    const request = (now.newRequestId ?? (() => crypto.randomUUID()))();
    created.voice
      .start({ current: true, foreground: true, features: now.features, request })
      .catch(() => {
        if (callRef.current === created) latest.current.showPassingBanner(CALL_NEEDS_AGENT);
      });
    changed();
  }, [changed, expand]);

  useEffect(() => safeListen<unknown>(LIVE_VOICE_EVENT, () => start()), [start]);
  // At commit, so a click on the window as drawn is judged against that same drawing.
  useLayoutEffect(() => {
    if (!inputs.online || inputs.agentId === "") return;
    latest.current.clearBanner(CALL_NEEDS_AGENT);
    const pressed = pressedOffline.current;
    pressedOffline.current = null;
    if (pressed === null || Date.now() - pressed.atMs >= LIVE_SETUP_TIMEOUT_MS) return;
    if (pressed.agentId === "" || pressed.agentId === inputs.agentId) start();
  }, [inputs.online, inputs.agentId, start]);
  useEffect(() => end, [end]);
  const keepPttKey = useCallback((key: string) => void latest.current.updateSettings({ pttHotkey: key }), []);
  usePttKey(call, inputs.settings, changed, pttRef, inputs.showBanner, keepPttKey);

  const view = useMemo<LiveCallView | null>(() => {
    if (call === null) return null;
    return {
      subscribe: (listener) => {
        listeners.current.add(listener);
        return () => listeners.current.delete(listener);
      },
      bindings: () => ({
        voice: buildVoiceCallState({
          call,
          settings: latest.current.settings,
          agents: latest.current.agents,
          pttHeld: pttRef.current,
          nowMs: Date.now(),
        }),
        expanded: expandedRef.current,
        onToggleMute: () => call.voice.mute(!call.voice.muted),
        onModeChange: (mode) => void latest.current.updateSettings({ liveVoiceMode: mode }),
        onPttChange: (held) => {
          pttRef.current = held;
          changed();
        },
        onPttHotkeyChange: (key) => void latest.current.updateSettings({ pttHotkey: key }),
        onBargeIn: () => call.voice.interrupt(),
        onEndCall: end,
        onExpand: () => expand(true),
        onMinimize: () => expand(false),
      }),
    };
  }, [call, changed, end, expand]);

  return { active, start, end, screen: view };
}

/**
 * In push-to-talk mode the stored key is held for the call: it opens the
 * microphone as the overlay's hold button does, through the engine first and
 * the call's gate after, each change strictly after the one before.
 */
function usePttKey(
  call: LiveVoiceCall | null,
  settings: DesktopSettings,
  changed: () => void,
  pttRef: { current: boolean },
  showBanner: (text: string) => void,
  keepKey: (key: string) => void,
): void {
  const wanted = call !== null && settings.liveVoiceMode === "push-to-talk" && isDesktopShell();
  const key = settings.pttHotkey;
  const bannerRef = useRef(showBanner);
  bannerRef.current = showBanner;
  const keepRef = useRef(keepKey);
  keepRef.current = keepKey;
  const holdRef = useRef<PttKeyHold | null>(null);
  const keyRef = useRef(key);
  keyRef.current = key;
  useEffect(() => {
    if (!wanted) return undefined;
    let queue = Promise.resolve();
    const hold = holdPttKey({
      onHeld: (held) => {
        queue = queue
          .then(() =>
            setPttThen(held, () => {
              pttRef.current = held;
              changed();
            }),
          )
          .catch((error: unknown) => console.warn("[Zun] [voice] push-to-talk change failed:", error));
      },
      onRefused: (refused, error, working) => {
        console.warn("[Zun] [voice] the push-to-talk key was not grabbed:", error);
        bannerRef.current(pttKeyRefused(refused, working));
        // The settings name the key that works, so the next call grabs it too.
        if (working !== null) keepRef.current(working);
      },
    });
    holdRef.current = hold;
    hold.grab(keyRef.current);
    return () => {
      holdRef.current = null;
      hold.stop();
    };
  }, [wanted, changed, pttRef]);
  // A new key is grabbed over the held one: a refused key leaves the old one working.
  useEffect(() => {
    holdRef.current?.grab(key);
  }, [key]);
}
