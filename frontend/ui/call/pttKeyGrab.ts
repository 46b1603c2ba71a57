// The push-to-talk key held anywhere on the desktop: the core grabs the stored
// key for as long as the call wants it and reports each press and release.
import { safeInvoke, safeListen } from "../hostBridge";
import { hostInvoke } from "../hostIpc";

export const PTT_KEY_EVENT = "zun://ptt-key";

export interface PttKeyHandlers {
  onHeld(held: boolean): void;
  onRefused(error: unknown): void;
}

/** Grabs `key` until the returned function runs; a key held then is released. */
export function holdPttKey(key: string, handlers: PttKeyHandlers): () => void {
  let held = false;
  let active = true;
  const stopListening = safeListen<{ held?: unknown }>(PTT_KEY_EVENT, (payload) => {
    const now = payload?.held === true;
    if (!active || now === held) return;
    held = now;
    handlers.onHeld(now);
  });
  hostInvoke("grab_ptt_hotkey", { key }).catch((error: unknown) => {
    if (active) handlers.onRefused(error);
  });
  return () => {
    active = false;
    stopListening();
    void safeInvoke("release_ptt_hotkey");
    if (held) {
      held = false;
      handlers.onHeld(false);
    }
  };
}
