import type { DesktopController } from "../desktopController";
import type { SettingsStorage } from "../desktopSettings";
import type { LauncherPort } from "../launcher/launcherChannel";

/** The window-wide objects the main window's root works with. */
export interface MainWindowServices {
  controller: DesktopController;
  launcherChannel: LauncherPort;
  /** Where the desktop settings live; the page's local storage unless given. */
  settingsStorage?: SettingsStorage;
}
