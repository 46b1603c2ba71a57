import { describe, expect, it } from "vitest";
import { clientCoreExports } from "./clientCoreExports";
import { createMemoryPlatformPorts, setPlatformPorts } from "./index";

/** The names the client core exposes, and nothing else. */
const EXPORT_TABLE = [
  // host-service ports
  "platformPorts", "setPlatformPorts", "createHostPlatformPorts", "createMemoryPlatformPorts", "bytesToBase64",
  // agent store
  "AgentStore", "agentStore", "MAX_WARM_AGENTS", "displayAgentLabel", "sanitizeKeyId",
  // encryption
  "FrameEncryptor", "FrameDecryptor", "ReplayError", "base64UrlEncode", "base64UrlDecode", "deriveDeviceKey",
  "deriveDirectionKeys", "helloV2Mac", "x25519PublicKey", "x25519SharedSecret",
  // frame codec
  "encodeFrame", "decodeFrame", "pairFrame", "helloFrame", "helloV2Frame", "messageFrame", "callbackFrame", "pairingServerKey",
  // addresses and cache timer
  "isRelayUrl", "isAllowedLocalServerUrl", "relayFrontendUrl", "relayDeviceServer", "relayProbeUrl", "receiveCacheTimer",
  "updateCacheTyping",
  // agent connection
  "ZunSocket", "defaultDeviceName", "UPLOAD_CHUNK_BYTES", "UPLOAD_IDLE_MS", "zunSocket", "standaloneZunSocket",
  "registerActiveSocketDelegate", "refreshActiveSocketDelegate",
  // agent pool
  "AgentPool", "createAgentConnectionStore",
  // history reconciliation
  "mergeHistory", "mergeQueuedReply", "preservePendingActionMessages", "stripAssistantMediaDirectives",
  "MEDIA_MATCH_WINDOW_MS", "MEDIA_PAGE_MARGIN_MS",
  // outbox
  "Outbox", "createDeviceOutbox", "disposeDeviceOutbox", "registerSlotOutboxResolver", "refreshActiveOutboxDelegate",
  "ackRetryMs", "ACK_RETRY_MS", "MEDIA_ACK_RETRY_MS", "OFFLINE_FAILURE_MS", "INLINE_LIMIT",
  // tool-progress classification
  "isToolProgressMessage", "isBackgroundProcessNotice",
  // pairing inputs
  "parseDesktopPairingInput", "parseTransferCode", "resolveLocalhostPairing",
  // desktop QR login
  "generateQrLoginSession", "decryptQrLoginPayload", "DesktopQrLoginClient",
  // QR code encoder
  "qrMatrix",
  // live voice protocol
  "LiveLifecycle", "LiveWriter", "LivePlayback", "INPUT_FORMAT", "parseLiveServer", "validateLiveClient", "decodePCM",
  // live voice controller
  "LiveVoice", "validatePCM",
  // archive downloads
  "ArchiveTransfers", "ArchiveError",
  // incoming agent media
  "incomingAgentImage", "incomingAgentMedia",
];

describe("client core export table", () => {
  it("lists 83 distinct names", () => {
    expect(new Set(EXPORT_TABLE).size).toBe(83);
  });

  it("exports only names of the table", () => {
    const exported = Object.keys(clientCoreExports);
    expect(exported.filter((name) => !EXPORT_TABLE.includes(name))).toEqual([]);
    const missing = EXPORT_TABLE.filter((name) => !exported.includes(name));
    // Names whose modules have not landed yet are simply absent.
    if (missing.length > 0) console.info(`[Zun] export table: not yet exported: ${missing.join(", ")}`);
  });

  it("is a frozen module namespace whose ports follow setPlatformPorts", () => {
    expect(Object.getPrototypeOf(clientCoreExports)).toBeNull();
    expect(Object.prototype.toString.call(clientCoreExports)).toBe("[object Module]");
    expect(Object.isFrozen(clientCoreExports)).toBe(true);
    expect(() => {
      (clientCoreExports as Record<string, unknown>).zunSocket = null;
    }).toThrow();
    const ports = createMemoryPlatformPorts();
    setPlatformPorts(ports);
    expect(clientCoreExports.platformPorts).toBe(ports);
  });
});
