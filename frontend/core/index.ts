// The client core's one entry. It exports exactly the core's public table;
// names appear here as the modules that own them land.
export { platformPorts, setPlatformPorts, createHostPlatformPorts, createMemoryPlatformPorts } from "./platformPorts";
export { bytesToBase64 } from "./base64";
export type {
  PlatformPorts,
  SecureStorePort,
  KeyValuePort,
  FilePort,
  AudioPort,
  NotificationPort,
} from "./platformPorts";
export type {
  FileChunkResult,
  FileHashResult,
  AudioDeviceInfo,
  AudioDevicesList,
  AudioCaptureFrameEvent,
  PlaybackRendered,
  HostInvoke,
  HostListen,
  HostEvent,
  HostUnlisten,
  ScreenshotResult,
} from "./hostTypes";

// Live voice protocol
export {
  INPUT_FORMAT,
  LiveLifecycle,
  LivePlayback,
  LiveWriter,
  decodePCM,
  parseLiveServer,
  validateLiveClient,
  validatePCM,
} from "./live";
export type {
  LiveHeader,
  LiveGeneration,
  LiveClientFrame,
  LiveServerFrame,
  LiveFrameVerdict,
  LiveWriteKind,
  LivePlaybackPort,
  LivePlaybackAck,
  PcmFrame,
} from "./live";
