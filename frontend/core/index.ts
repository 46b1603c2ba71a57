// The client core's one entry. It exports exactly the core's public table;
// names appear here as the modules that own them land.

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
