// The push-to-talk key held anywhere on the desktop: the core grabs the stored
// key for as long as the call wants it and reports each press and release.
import { safeInvoke, safeListen } from "../hostBridge";
import { hostInvoke } from "../hostIpc";

export const PTT_KEY_EVENT = "zun://ptt-key";
export const TRY_PTT_HOTKEY = "try_ptt_hotkey";

export const pttKeyRefused = (key: string, working: string | null = null): string =>
  working === null
    ? `Клавиша Push-to-Talk «${key}» недоступна — удерживайте кнопку в окне звонка`
    : `Клавиша Push-to-Talk «${key}» недоступна — работает прежняя «${working}»`;

/**
 * Tries a key as push-to-talk's before it is stored: the program grabs it and
 * lets it go (or finds a call already holding it), so a key another program
 * holds is refused when it is recorded rather than at the next call.
 */
export async function tryPttKey(key: string): Promise<void> {
  await hostInvoke(TRY_PTT_HOTKEY, { key });
}

export interface PttKeyHandlers {
  onHeld(held: boolean): void;
  /** `working` is the key still held from before, or null when none is. */
  onRefused(key: string, error: unknown, working: string | null): void;
}

export interface PttKeyHold {
  /** Grabs `key` in place of the one held; when it is refused, the held one goes on working. */
  grab(key: string): void;
  /** Lets go of the key; a key held then is released. */
  stop(): void;
}

/** Listens for the grabbed key's presses until `stop`; `grab` says which key. */
export function holdPttKey(handlers: PttKeyHandlers): PttKeyHold {
  let held = false;
  let active = true;
  let asked: string | null = null;
  let granted: string | null = null;
  const stopListening = safeListen<{ held?: unknown }>(PTT_KEY_EVENT, (payload) => {
    const now = payload?.held === true;
    if (!active || now === held) return;
    held = now;
    handlers.onHeld(now);
  });
  return {
    grab(key) {
      if (!active || key === asked) return;
      asked = key;
      hostInvoke("grab_ptt_hotkey", { key }).then(
        () => {
          if (asked === key) granted = key;
        },
        (error: unknown) => {
          if (asked === key) asked = granted;
          if (active) handlers.onRefused(key, error, granted);
        },
      );
    },
    stop() {
      if (!active) return;
      active = false;
      stopListening();
      void safeInvoke("release_ptt_hotkey");
      if (held) {
        held = false;
        handlers.onHeld(false);
      }
    },
  };
}
