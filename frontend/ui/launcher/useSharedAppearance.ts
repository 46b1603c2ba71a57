// The launcher wears the theme and font chosen in the main window. Both pages
// share their storage, and a change saved there reaches this window as a
// storage event, so a new choice shows here at once.
import { useEffect, useState } from "preact/hooks";
import { useDocumentAppearance } from "../chat/documentAppearance";
import { DESKTOP_SETTINGS_KEY, loadDesktopSettings } from "../desktopSettings";

export function useSharedAppearance(): void {
  const [settings, setSettings] = useState(() => loadDesktopSettings());
  useEffect(() => {
    const onStorage = (event: StorageEvent): void => {
      if (event.key === DESKTOP_SETTINGS_KEY || event.key === null) setSettings(loadDesktopSettings());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  useDocumentAppearance(settings.theme, settings.font);
}
