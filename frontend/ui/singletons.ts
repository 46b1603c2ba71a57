// The window-wide objects, created once per window in this order when the
// page's script loads.
import { createHostPlatformPorts, createMemoryPlatformPorts, type PlatformPorts } from "../core";
import { DesktopController } from "./desktopController";
import { isDesktopShell } from "./hostBridge";
import { hostInvoke, hostListen } from "./hostIpc";

export const LAUNCHER_CHANNEL_NAME = "zun-desktop-launcher";

export const inDesktopShell: boolean = isDesktopShell();

export const appPlatformPorts: PlatformPorts = inDesktopShell
  ? createHostPlatformPorts(hostInvoke, hostListen)
  : createMemoryPlatformPorts();

// Its constructor makes these ports the current ones and creates the agent
// store and the agent pool; only the main window's root boots it.
export const desktopController: DesktopController = new DesktopController({ ports: appPlatformPorts });

export const launcherChannel: BroadcastChannel = new BroadcastChannel(LAUNCHER_CHANNEL_NAME);
