import { windowPageSession } from "../pageSession";
import { desktopController, launcherChannel } from "../singletons";
import type { MainWindowServices } from "./mainServices";

export const windowServices: MainWindowServices = { controller: desktopController, launcherChannel, pageSession: windowPageSession };
