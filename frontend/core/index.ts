// The client core's one entry. It exports exactly the core's public table;
// names appear here as the modules that own them land.
export { platformPorts, setPlatformPorts, createHostPlatformPorts, createMemoryPlatformPorts } from "./platformPorts";
export { bytesToBase64 } from "./base64";
export { AgentStore, agentStore, MAX_WARM_AGENTS, displayAgentLabel, sanitizeKeyId } from "./agentStore";
export { isToolProgressMessage, isBackgroundProcessNotice } from "./toolProgress";
export { ArchiveTransfers, ArchiveError } from "./archiveTransfers";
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
  ChosenFile,
} from "./hostTypes";
export type {
  AgentIndexRecord,
  AgentProfile,
  RelayEntry,
  StoredConnection,
  PairedAgentRecord,
  AgentWelcomeMeta,
  AgentStorage,
  AgentStoreStorages,
} from "./agentStore";
export { base64UrlDecode, base64UrlEncode } from "./crypto/base64url";
export { FrameDecryptor, FrameEncryptor, ReplayError } from "./crypto/envelope";
export { deriveDeviceKey, deriveDirectionKeys, helloV2Mac } from "./crypto/keys";
export { x25519PublicKey, x25519SharedSecret } from "./crypto/primitives";
export {
  isAllowedLocalServerUrl,
  isRelayUrl,
  relayDeviceServer,
  relayFrontendUrl,
  relayProbeUrl,
} from "./addressing";
export { receiveCacheTimer, updateCacheTyping } from "./cacheTimer";
export type { EncryptedEnvelope } from "./crypto/envelope";
export type { DirectionKeys } from "./crypto/keys";
export type { CacheTimerSnapshot } from "./cacheTimer";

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
  LiveVoice,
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
  LiveVoiceState,
  LiveEndReason,
  LiveStartOptions,
  LiveAudioPort,
  LiveTransport,
  AudioRouteEvent,
  AudioDiag,
} from "./live";

// Frame codec
export {
  callbackFrame,
  decodeFrame,
  encodeFrame,
  helloFrame,
  helloV2Frame,
  messageFrame,
  pairFrame,
  pairingServerKey,
} from "./codec";
export type {
  ClientFrame,
  ClientFrameOf,
  ClientFrameType,
  ClientWireFrame,
  IncomingFrame,
  ServerFrame,
  ServerFrameOf,
  ServerFrameType,
  ServerWireFrame,
} from "./codec";
export { parseDesktopPairingInput, parseTransferCode, resolveLocalhostPairing } from "./pairing/inputs";
export type { PairingTarget } from "./pairing/inputs";
export { qrMatrix } from "./qr/encoder";
export type { QrMatrix } from "./qr/encoder";
export type { QrLevel } from "./qr/tables";
export type {
  ChatMessage,
  ChatAttachment,
  ChatRole,
  ChatMessageKind,
  ChatDeliveryStatus,
  ChatLiveRef,
  ChatActionFrame,
} from "./chatMessage";
export type {
  ArchiveErrorCode,
  ArchiveFrame,
  ArchiveProgress,
  ArchiveSendFrame,
  ArchiveSink,
  ArchiveSinkStore,
} from "./archiveTransfers";
export { DesktopQrLoginClient, decryptQrLoginPayload, generateQrLoginSession } from "./pairing/qrLogin";
export type { QrLoginSession } from "./pairing/qrLogin";

// History reconciliation
export {
  mergeHistory,
  mergeQueuedReply,
  preservePendingActionMessages,
  stripAssistantMediaDirectives,
  MEDIA_MATCH_WINDOW_MS,
  MEDIA_PAGE_MARGIN_MS,
} from "./history";

// Outbox
export { Outbox, ackRetryMs, ACK_RETRY_MS, MEDIA_ACK_RETRY_MS, OFFLINE_FAILURE_MS, INLINE_LIMIT } from "./outbox";
export { createDeviceOutbox, disposeDeviceOutbox } from "./socketOutbox";
export { registerSlotOutboxResolver, refreshActiveOutboxDelegate } from "./outboxDelegate";
import "./standaloneOutbox";
export type { OutboxEntry, OutboxFile, OutboxOptions, OutboxStorage } from "./outbox";

// Incoming agent media
export { incomingAgentImage, incomingAgentMedia } from "./agentMedia";
export type { AgentMediaPort } from "./agentMedia";


// Agent connection
export {
  ZunSocket,
  defaultDeviceName,
  UPLOAD_CHUNK_BYTES,
  UPLOAD_IDLE_MS,
  zunSocket,
  standaloneZunSocket,
  registerActiveSocketDelegate,
  refreshActiveSocketDelegate,
} from "./connection";
export type {
  AgentConnectionStore,
  ConnectionState,
  Frame,
  SocketEvent,
  SocketListener,
  WebSocketConstructor,
  WebSocketLike,
} from "./connection";

// Agent pool
export { AgentPool, createAgentConnectionStore } from "./agentPool";
export type { AgentSlot, AgentViewState } from "./agentPool";
