// Hands the stored quick launcher key to the core at start and after every
// change, and lets the settings record a new one only once it is grabbed, so
// the settings never show a key that does nothing.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { isDesktopShell } from "../hostBridge";
import { hostInvoke } from "../hostIpc";
import {
  launcherHotkeyNote,
  parseLauncherHotkeyReply,
  type LauncherHotkeyReply,
  type LauncherHotkeyView,
} from "../settings/launcherHotkey";

export const SET_LAUNCHER_HOTKEY = "set_launcher_hotkey";

async function setLauncherHotkey(key: string): Promise<LauncherHotkeyReply> {
  return parseLauncherHotkeyReply(await hostInvoke(SET_LAUNCHER_HOTKEY, { key }));
}

/** Null outside the desktop program, where no key is grabbed. */
export function useLauncherHotkey(stored: string, store: (key: string) => boolean): LauncherHotkeyView | null {
  const [reply, setReply] = useState<LauncherHotkeyReply | null>(null);
  const storeRef = useRef(store);
  storeRef.current = store;
  const inShell = isDesktopShell();

  useEffect(() => {
    if (!inShell) return undefined;
    let current = true;
    setLauncherHotkey(stored).then(
      (answer) => {
        if (current) setReply(answer);
      },
      (error: unknown) => console.warn("[Zun] [hotkey] the launcher key was not handed over:", error),
    );
    return () => {
      current = false;
    };
  }, [inShell, stored]);

  return useMemo(() => {
    if (!inShell) return null;
    return {
      registered: reply?.key ?? null,
      note: reply === null ? null : launcherHotkeyNote(reply),
      record: (key) => {
        setLauncherHotkey(key).then(
          (answer) => {
            setReply(answer);
            if (answer.refused === null) storeRef.current(key);
          },
          (error: unknown) => console.warn("[Zun] [hotkey] the launcher key was not handed over:", error),
        );
      },
    };
  }, [inShell, reply]);
}
