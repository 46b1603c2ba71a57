// The live desktop settings of the main window. Every change is laid over the
// latest record, not the one of the last render, so two changes in one turn
// both survive; a record that cannot be saved changes nothing.
import { useMemo, useRef, useState } from "preact/hooks";
import { loadDesktopSettings, saveDesktopSettings, type DesktopSettings, type SettingsStorage } from "../desktopSettings";
import { locksOnSettingsChange } from "../lock/lockRules";

export interface SettingsControl {
  read(): DesktopSettings;
  /** Saves the merged record; a failed save is reported and thrown again. */
  update(change: Partial<DesktopSettings>): void;
  /** The same for a control's handler: a failed save is reported, and answered with false. */
  change(change: Partial<DesktopSettings>): boolean;
}

export interface SettingsHooks {
  report(error: unknown): void;
  /** The change switched the lock on (the switch, or saving the first PIN). */
  lockEnabled(): void;
}

export function useDesktopSettings(storage: SettingsStorage | undefined, hooks: SettingsHooks): [DesktopSettings, SettingsControl] {
  const [settings, setSettings] = useState(() => loadDesktopSettings(storage));
  const latest = useRef(settings);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const control = useMemo<SettingsControl>(() => {
    const update = (change: Partial<DesktopSettings>): void => {
      const previous = latest.current;
      const next: DesktopSettings = { ...previous, ...change };
      try {
        saveDesktopSettings(next, storage);
      } catch (error) {
        hooksRef.current.report(error);
        throw error;
      }
      latest.current = next;
      setSettings(next);
      if (locksOnSettingsChange(previous, next)) hooksRef.current.lockEnabled();
    };
    return {
      read: () => latest.current,
      update,
      change: (change) => {
        try {
          update(change);
          return true;
        } catch {
          return false;
        }
      },
    };
  }, [storage]);
  return [settings, control];
}
