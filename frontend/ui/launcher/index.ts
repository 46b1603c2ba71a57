export { QuickLauncher, LAUNCHER_NOTICE_MS, launcherPlaceholder, type LauncherVoiceMode, type QuickLauncherProps } from "./QuickLauncher";
export { QuickLauncherWindow } from "./QuickLauncherWindow";
export { captureRegionScreenshot } from "./captureRegionScreenshot";
export {
  LAUNCHER_REPLY_TIMEOUT_MS,
  NO_MAIN_WINDOW_ACK,
  askForAgents,
  listenForAgents,
  requestLaunch,
  serveLauncherChannel,
  type LauncherAgentsMessage,
  type LauncherListMessage,
  type LauncherPort,
  type LauncherReplyMessage,
  type LauncherSendMessage,
  type LauncherService,
  type LauncherServiceSource,
  type QuickLaunchRequest,
} from "./launcherChannel";
export {
  cycleLauncherAgent,
  launcherTransportTag,
  mapLauncherKey,
  newLauncherId,
  type LauncherKeyAction,
  type LauncherTransportTag,
} from "./launcherModel";
