// What the connection takes from the rest of the client core, in one place.
export { base64UrlDecode, base64UrlEncode } from "../crypto/base64url";
export { randomBytes, releaseBytes, wholeBuffer } from "../crypto/bytes";
export { SealedEnvelope } from "../crypto/bulkFrame";
export { FrameDecryptor, FrameEncryptor, NotSealedHeld, type LargeOpening } from "../crypto/envelope";
export { parseHeldFrame, type LargeFrameText } from "../crypto/largeFrameThread";
export { deriveDeviceKey, deriveDirectionKeys, helloV2Mac } from "../crypto/keys";
export { x25519PublicKey, x25519SharedSecret } from "../crypto/primitives";
export { deviceRoomServer, isAllowedLocalServerUrl, isRelayUrl, relayDeviceServer, relayFrontendUrl, relayProbeUrl } from "../addressing";
export { receiveCacheTimer, updateCacheTyping, type CacheTimerSnapshot } from "../cacheTimer";
export { LiveLifecycle, LiveWriter, validateLiveClient, type LiveClientFrame } from "../live";
export { platformPorts } from "../platformPorts";
export {
  LEGACY_DEVICE_ID,
  LEGACY_DEVICE_KEY,
  LEGACY_E2E,
  LEGACY_LOCAL_SERVER,
  LEGACY_RELAYS,
  LEGACY_SERVER,
  parseLegacyRelays,
  type RelayEntry,
  type StoredConnection,
} from "../agentStore";
export {
  callbackFrame,
  checkFrame,
  decodeFrame,
  encodeFrame,
  helloFrame,
  helloV2Frame,
  messageFrame,
  pairFrame,
  pairingServerKey,
  RefusedFrameError,
} from "../codec";
export { isToolProgressMessage } from "../toolProgress";
export { ArchiveError, ArchiveTransfers, archiveSinkStore, holdingArchiveFile, keptArchiveFile } from "../archiveTransfers";
