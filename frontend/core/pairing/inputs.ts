// Everything a user can hand the client to pair a new agent becomes one validated PairingTarget
// here. Pure: nothing is opened, stored or retried.
import { isAllowedLocalServerUrl } from "../addressing";
import { RELAY_CHOICES } from "../catalogues";
import { base64UrlDecode, base64UrlEncode } from "../crypto/base64url";
import { WEB_CONNECT_LINK_PREFIX } from "../serviceEndpoints";
import { pairingError } from "./errors";

export interface PairingTarget {
  ticket: string;
  server: string;
  room?: string;
  relay?: string;
  directUrl?: string;
  relayUrls: string[];
  spk?: string;
  agentName?: string;
}

export interface PairingInputOptions {
  /** Relays for a bare transfer code in place of the defaults. */
  defaultRelayUrls?: readonly string[];
}

export interface LocalHermesProbe {
  reachable?: unknown;
  portReachable?: unknown;
  port_reachable?: unknown;
}

export interface LocalTicketIssue {
  ticket?: unknown;
  server?: unknown;
  link?: unknown;
}

export type IssueLocalTicket = (options: { directOnly: boolean }) => Promise<LocalTicketIssue>;

export const DEFAULT_RELAY_URLS: readonly string[] = Object.freeze(RELAY_CHOICES.map((choice) => choice.url));
export const TICKET_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
export const LOCAL_AGENT_SERVER = "ws://127.0.0.1:8790";

const TICKET_PATTERN = new RegExp(`^[${TICKET_ALPHABET}]{8}$`);
const PAIRING_LINK_PREFIXES = ["zun://connect?", "zun://pair?", WEB_CONNECT_LINK_PREFIX];
const MAX_PAIRING_BASE64URL_CHARS = 131_072;

export function normalizeTicket(value: unknown): string {
  const text = typeof value === "string" ? value : "";
  const ticket = text.replace(/[\s-]/g, "").toUpperCase();
  if (!TICKET_PATTERN.test(ticket)) throw pairingError("Билет должен содержать 8 допустимых символов");
  return ticket;
}

export function checkWebSocketUrl(value: unknown): string {
  if (typeof value !== "string") throw pairingError("Не указан адрес сервера");
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw pairingError("Недопустимый адрес WebSocket");
  }
  const schemeOk = url.protocol === "ws:" || url.protocol === "wss:";
  if (!schemeOk || url.username !== "" || url.password !== "" || url.hash !== "") {
    throw pairingError("Недопустимый адрес WebSocket");
  }
  return value;
}

export function pairingBase64UrlEncode(bytes: Uint8Array): string {
  return base64UrlEncode(bytes);
}

export function pairingBase64UrlDecode(text: unknown, byteCount?: number): Uint8Array {
  if (
    typeof text !== "string" ||
    text.length === 0 ||
    text.length > MAX_PAIRING_BASE64URL_CHARS ||
    text.length % 4 === 1 ||
    !/^[A-Za-z0-9_-]+$/.test(text)
  ) {
    throw pairingError("Некорректные данные base64url");
  }
  let bytes: Uint8Array;
  try {
    bytes = base64UrlDecode(text);
  } catch {
    throw pairingError("Некорректная длина или кодировка");
  }
  if (byteCount !== undefined && bytes.length !== byteCount) throw pairingError("Некорректная длина или кодировка");
  return bytes;
}

export function parseTransferCode(code: unknown, relayUrls: readonly string[] = DEFAULT_RELAY_URLS): PairingTarget {
  const ticket = normalizeTicket(code);
  for (const relay of relayUrls) checkWebSocketUrl(relay);
  const server = checkWebSocketUrl(relayUrls[0]);
  // A code pairing receives the device key in the agent's reply: never over plain ws to the internet.
  requireProtectedKeyTransfer(server, false);
  return { ticket, server, relay: server, relayUrls: [...relayUrls], room: `pair-${ticket}` };
}

export function normalizePairingTarget(record: unknown): PairingTarget {
  return normalizeTarget(record, true);
}

export function parseDesktopPairingInput(text: unknown, options: PairingInputOptions = {}): PairingTarget {
  return parseInput(text, options, true);
}

export async function resolveLocalhostPairing(probe: LocalHermesProbe, issue: IssueLocalTicket): Promise<PairingTarget> {
  const reachable = firstPresent(probe?.reachable, probe?.portReachable, probe?.port_reachable);
  if (!reachable) throw pairingError("Локальный Hermes недоступен");
  const result = (await issue({ directOnly: true })) ?? {};
  // The link's own server is dropped below for the loopback address, so it is not judged here.
  const target = isNonEmpty(result.link)
    ? parseInput(result.link, {}, false)
    : normalizeTarget({ ...result, server: isNonEmpty(result.server) ? result.server : LOCAL_AGENT_SERVER }, false);
  if (normalizeTicket(result.ticket) !== target.ticket) throw pairingError("Несовпадение локального билета");
  return {
    ticket: target.ticket,
    server: LOCAL_AGENT_SERVER,
    directUrl: LOCAL_AGENT_SERVER,
    relayUrls: [],
    ...(target.spk !== undefined ? { spk: target.spk } : {}),
  };
}

function parseInput(text: unknown, options: PairingInputOptions, protectKeyTransfer: boolean): PairingTarget {
  const trimmed = (typeof text === "string" ? text : "").trim();
  if (trimmed.startsWith("{")) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(trimmed);
    } catch {
      throw pairingError("Некорректный JSON билета");
    }
    const link = member(parsed, "link");
    if (typeof link === "string") return parseInput(link, options, protectKeyTransfer);
    return normalizeTarget(parsed, protectKeyTransfer);
  }
  const piece = trimmed.split(/\s+/).find((part) => PAIRING_LINK_PREFIXES.some((prefix) => part.startsWith(prefix)));
  if (piece === undefined) return parseTransferCode(trimmed, options.defaultRelayUrls ?? DEFAULT_RELAY_URLS);
  return normalizeTarget(linkQuery(piece), protectKeyTransfer);
}

function linkQuery(link: string): Record<string, string> {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    throw pairingError("Недопустимый адрес WebSocket");
  }
  const query: Record<string, string> = Object.create(null);
  for (const [name, value] of url.searchParams) {
    if (Object.hasOwn(query, name)) throw pairingError("Повтор параметра ссылки");
    query[name] = value;
  }
  return query;
}

function normalizeTarget(record: unknown, protectKeyTransfer: boolean): PairingTarget {
  const given = (name: string) => member(record, name);
  const ticket = normalizeTicket(given("ticket"));
  const server = checkWebSocketUrl(firstPresent(given("server"), given("relay"), given("directUrl")));

  const givenRoom = given("room");
  const pairRoom = `pair-${ticket}`;
  let room: string | undefined;
  if (typeof givenRoom === "string" && givenRoom !== "") room = givenRoom;
  else if (isNonEmpty(given("relay"))) room = pairRoom;
  if (room !== undefined && room !== pairRoom) throw pairingError("Комната не соответствует билету");

  let relay: string | undefined;
  if (isNonEmpty(given("relay"))) relay = checkWebSocketUrl(given("relay"));
  else if (room !== undefined) relay = server;

  let directUrl: string | undefined;
  if (isNonEmpty(given("directUrl"))) directUrl = checkWebSocketUrl(given("directUrl"));
  else if (relay === undefined) directUrl = server;

  const hasSpk = record !== null && typeof record === "object" && Object.hasOwn(record, "spk");
  const spk = given("spk");
  if (hasSpk) pairingBase64UrlDecode(spk, 32);
  if (protectKeyTransfer) requireProtectedKeyTransfer(server, hasSpk);

  const agentName = given("agentName");
  const target: PairingTarget = { ticket, server, relayUrls: relay !== undefined ? [relay] : [] };
  if (room !== undefined) target.room = room;
  if (relay !== undefined) target.relay = relay;
  if (directUrl !== undefined) target.directUrl = directUrl;
  if (hasSpk) target.spk = spk as string;
  if (typeof agentName === "string") target.agentName = agentName;
  return target;
}

/**
 * Without the agent's public key the device key arrives in the clear inside the "paired" frame, so
 * a plain ws address is taken only where the traffic stays local (loopback, private ranges, .local).
 */
function requireProtectedKeyTransfer(server: string, agreesKey: boolean): void {
  if (agreesKey || new URL(server).protocol !== "ws:") return;
  if (!isAllowedLocalServerUrl(server)) throw pairingError("Недопустимый адрес WebSocket");
}

function member(record: unknown, name: string): unknown {
  if (record === null || typeof record !== "object" || !Object.hasOwn(record, name)) return undefined;
  return (record as Record<string, unknown>)[name];
}

function firstPresent(...values: unknown[]): unknown {
  return values.find((value) => value !== undefined && value !== null);
}

function isNonEmpty(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

