import type { DesktopController } from "../desktopController";
import type { SettingsStorage } from "../desktopSettings";
import type { LauncherPort } from "../launcher/launcherChannel";
import type { PageSession } from "../pageSession";

/** The window-wide objects the main window's root works with. */
export interface MainWindowServices {
  controller: DesktopController;
  launcherChannel: LauncherPort;
  /** Where the desktop settings live; the page's local storage unless given. */
  settingsStorage?: SettingsStorage;
  /** What the page keeps for the page that follows it after a crash; nothing unless given. */
  pageSession?: PageSession;
}
