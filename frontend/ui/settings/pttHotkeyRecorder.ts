// The push-to-talk key recorded in the settings: inside the desktop program
// it is tried first and stored only once the desktop let the program have it,
// so the settings never show a key that another program holds.
import { useState } from "preact/hooks";
import { pttKeyRefused, tryPttKey } from "../call/pttKeyGrab";
import { isDesktopShell } from "../hostBridge";

export interface PttHotkeyRecorder {
  /** Why the last recorded key was not taken, naming the one that stays; null when it was. */
  note: string | null;
  record(key: string): void;
}

/** `working` is the key in force now; `store` saves a key that was taken. */
export function usePttHotkeyRecorder(working: string, store: (key: string) => void): PttHotkeyRecorder {
  const [note, setNote] = useState<string | null>(null);
  return {
    note,
    record(key) {
      if (!isDesktopShell()) {
        store(key);
        return;
      }
      tryPttKey(key).then(
        () => {
          setNote(null);
          store(key);
        },
        (error: unknown) => {
          console.warn("[Zun] [voice] the push-to-talk key was refused:", error);
          setNote(pttKeyRefused(key, working));
        },
      );
    },
  };
}
