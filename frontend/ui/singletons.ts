// The window-wide objects, created once per window in this order when the
// page's script loads.
import { createHostPlatformPorts, createMemoryPlatformPorts, type PlatformPorts } from "../core";
import { isDesktopShell } from "./hostBridge";
import { hostInvoke, hostListen } from "./hostIpc";

export const LAUNCHER_CHANNEL_NAME = "zun-desktop-launcher";

export const inDesktopShell: boolean = isDesktopShell();

export const appPlatformPorts: PlatformPorts = inDesktopShell
  ? createHostPlatformPorts(hostInvoke, hostListen)
  : createMemoryPlatformPorts();

// TODO(desktop controller): `desktopController` is created here, between the
// ports and the launcher channel, as `new DesktopController({ ports: appPlatformPorts })`.
// Its constructor makes these ports the current `platformPorts` and creates the
// agent store and the agent pool. Until it lands, the client core keeps its
// in-memory ports.

export const launcherChannel: BroadcastChannel = new BroadcastChannel(LAUNCHER_CHANNEL_NAME);
