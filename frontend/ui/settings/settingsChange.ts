import type { DesktopSettings } from "../desktopSettings";

/**
 * Hands the root a partial record to merge into the settings and save. It
 * never throws: false means the record could not be saved, which the root
 * has already shown the person.
 */
export type SettingsChange = (change: Partial<DesktopSettings>) => boolean | void;
