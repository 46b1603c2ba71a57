import type { DesktopSettings } from "../desktopSettings";

/** Hands the root a partial record to merge into the settings and save. */
export type SettingsChange = (change: Partial<DesktopSettings>) => void;
