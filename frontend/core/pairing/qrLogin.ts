// The desktop QR login: a phone scans the desktop's QR code, joins the relay room the link names
// and sends one offer of agents, sealed for the desktop's one-time X25519 key.
import { relayFrontendUrl } from "../addressing";
import { base64UrlEncode } from "../crypto/base64url";
import { randomBytes, utf8DecodeStrict, utf8Encode } from "../crypto/bytes";
import { aesGcmOpen, hkdfSha256, x25519PublicKey, x25519SharedSecret } from "../crypto/primitives";
import { pairingError } from "./errors";
import { DEFAULT_RELAY_URLS, checkWebSocketUrl, normalizePairingTarget, pairingBase64UrlDecode, type PairingTarget } from "./inputs";

export interface QrLoginSession {
  uri: string;
  token: string;
  room: string;
  exp: number;
  relayUrls: string[];
  deviceName: string;
  platform?: string;
  ephemeralPublicKey: string;
  /** Lives only in this record, in memory, for the session's one run. */
  ephemeralPrivateKey: string;
}

export interface QrLoginSessionOptions {
  ttlMs?: number;
  relayUrls?: readonly string[];
  deviceName?: string;
  platform?: string;
}

export interface QrLoginPayload {
  v: 1;
  agents: PairingTarget[];
}

export interface QrLoginCipher {
  /** Opens the offer's ciphertext and tag; throws when they do not authenticate. */
  decrypt(sealed: Uint8Array): Uint8Array;
}

/** The part of a WebSocket the login client uses; the page's WebSocket satisfies it. */
export interface QrLoginSocket {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export type QrLoginSocketOpener = (url: string) => QrLoginSocket;

export const QR_LOGIN_DEFAULT_TTL_MS = 120_000;
export const QR_LOGIN_LABEL = "zun-qr-login-v1|";
const MAX_TIMER_MS = 2_147_483_647;
const MAX_OFFER_CHARS = 140_000;
const MAX_AGENTS = 64;
const ROOM_PATTERN = /^desk-[A-Za-z0-9_-]{22,32}$/;

const usedQrLoginSessions = new WeakSet<QrLoginSession>();

export function generateQrLoginSession(options: QrLoginSessionOptions = {}): QrLoginSession {
  const { ttlMs = QR_LOGIN_DEFAULT_TTL_MS, relayUrls = DEFAULT_RELAY_URLS, deviceName = "ПК", platform } = options;
  const privateKey = randomBytes(32);
  const publicKey = x25519PublicKey(privateKey);
  const token = base64UrlEncode(randomBytes(20));
  const room = `desk-${token}`;
  const exp = Date.now() + ttlMs;
  checkQrLoginSession({ room, exp });
  for (const relay of relayUrls) checkWebSocketUrl(relay);
  const relay = checkWebSocketUrl(relayUrls[0]);
  const ephemeralPublicKey = base64UrlEncode(publicKey);
  const query = new URLSearchParams([
    ["v", "1"],
    ["room", room],
    ["pk", ephemeralPublicKey],
    ["relay", relay],
    ["exp", String(exp)],
    ["name", deviceName],
  ]);
  const session: QrLoginSession = {
    uri: `zun://desk-login?${query.toString()}`,
    token,
    room,
    exp,
    relayUrls: [...relayUrls],
    deviceName,
    ephemeralPublicKey,
    ephemeralPrivateKey: base64UrlEncode(privateKey),
  };
  if (platform !== undefined) session.platform = platform;
  return session;
}

export function checkQrLoginSession(session: Pick<QrLoginSession, "room" | "exp">): void {
  if (typeof session?.room !== "string" || !ROOM_PATTERN.test(session.room)) throw pairingError("Некорректная комната QR");
  if (!Number.isSafeInteger(session.exp) || session.exp <= Date.now()) throw pairingError("Срок действия QR истёк");
}

export function qrLoginCipher(privateKey: Uint8Array, phonePublicKey: string, nonce: Uint8Array, room: string): QrLoginCipher {
  const phoneKey = pairingBase64UrlDecode(phonePublicKey, 32);
  const shared = x25519SharedSecret(privateKey, phoneKey);
  const key = hkdfSha256(shared, new Uint8Array(32), utf8Encode(`${QR_LOGIN_LABEL}${room}`), 32);
  const aad = utf8Encode(room);
  return { decrypt: (sealed) => aesGcmOpen(key, nonce, sealed, aad) };
}

export function parseQrLoginAgents(value: unknown): PairingTarget[] {
  const record = value as { v?: unknown; agents?: unknown } | null;
  const agents = record?.agents;
  if (
    typeof record !== "object" ||
    record === null ||
    Array.isArray(record) ||
    record.v !== 1 ||
    !Array.isArray(agents) ||
    agents.length < 1 ||
    agents.length > MAX_AGENTS
  ) {
    throw pairingError("Некорректный список агентов");
  }
  return agents.map((agent) => normalizePairingTarget(agent));
}

export function decryptQrLoginPayload(session: QrLoginSession, offer: unknown): QrLoginPayload {
  checkQrLoginSession(session);
  const fields = (typeof offer === "object" && offer !== null ? offer : {}) as Record<string, unknown>;
  if (fields.t !== "qr_login_offer" || fields.v !== 1) throw pairingError("Неизвестный кадр входа");
  try {
    const privateKey = pairingBase64UrlDecode(session.ephemeralPrivateKey, 32);
    const nonce = pairingBase64UrlDecode(fields.n, 12);
    const sealed = pairingBase64UrlDecode(fields.c);
    const cipher = qrLoginCipher(privateKey, fields.phone_pk as string, nonce, session.room);
    const agents = parseQrLoginAgents(JSON.parse(utf8DecodeStrict(cipher.decrypt(sealed))));
    return { v: 1, agents };
  } catch {
    throw pairingError("Не удалось проверить предложение входа");
  }
}

function openPageWebSocket(url: string): QrLoginSocket {
  return new WebSocket(url) as unknown as QrLoginSocket;
}

/**
 * Waits in the session's relay room for the phone's one offer, acknowledges it and resolves with
 * its pairing targets. Exactly one outcome; the socket is closed and released in every case.
 */
export function DesktopQrLoginClient(
  session: QrLoginSession,
  openSocket: QrLoginSocketOpener = openPageWebSocket,
): Promise<PairingTarget[]> {
  return new Promise((resolve, reject) => {
    checkQrLoginSession(session);
    if (usedQrLoginSessions.has(session)) throw pairingError("Сессия QR уже использована");
    usedQrLoginSessions.add(session);
    const address = relayFrontendUrl(checkWebSocketUrl(session.relayUrls?.[0]), session.room);

    let socket: QrLoginSocket | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    const finish = (outcome: { targets: PairingTarget[] } | { error: Error }) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (socket) {
        socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
        try {
          socket.close();
        } catch {
          // Already closing: nothing more to release.
        }
      }
      if ("targets" in outcome) resolve(outcome.targets);
      else reject(outcome.error);
    };
    const fail = (text: Parameters<typeof pairingError>[0]) => finish({ error: pairingError(text) });

    try {
      socket = openSocket(address);
    } catch {
      fail("Соединение с релеем прервано");
      return;
    }
    timer = setTimeout(() => fail("Срок действия QR истёк"), Math.min(Math.max(0, session.exp - Date.now()), MAX_TIMER_MS));
    socket.onerror = () => fail("Соединение с релеем прервано");
    socket.onclose = () => fail("Соединение с релеем прервано");
    socket.onmessage = (event) => {
      const data = event?.data;
      if (typeof data !== "string" || data.length > MAX_OFFER_CHARS) {
        fail("Некорректный кадр входа");
        return;
      }
      if (session.exp <= Date.now()) {
        fail("Срок действия QR истёк");
        return;
      }
      try {
        const { agents } = decryptQrLoginPayload(session, JSON.parse(data));
        socket?.send(JSON.stringify({ t: "qr_login_ack", status: "ok", accepted: agents.length }));
        finish({ targets: agents });
      } catch {
        fail("Не удалось принять предложение входа");
      }
    };
  });
}
