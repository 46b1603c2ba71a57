// Pictures, voice notes and documents that an agent sends become assistant
// messages; voice notes and documents are written to local files first so the
// screens can play or open them later.

import type { ChatAttachment, ChatMessage } from "./chatMessage";
import { archiveDeviceSegment } from "./archiveTransfers";
import { base64ByteLength, base64ToBytes } from "./base64";
import { formatClockTime } from "./history";
import { platformPorts } from "./platformPorts";
import { isFiniteNumber, statedFileSize } from "./valueRules";
import { errorMessage } from "./errorMessage";

export interface AgentMediaPort {
  documentDirectory?: string;
  makeDirectory(folder: string): Promise<void>;
  writeBase64(path: string, base64: string): Promise<void>;
}

/** The members of an "image", "voice" or "document" frame; none is checked by the codec. */
export interface AgentMediaFrame {
  t: string;
  id?: unknown;
  attachment_id?: unknown;
  data_b64?: unknown;
  url?: unknown;
  mime?: unknown;
  name?: unknown;
  size?: unknown;
  caption?: unknown;
  archived?: unknown;
  ts?: unknown;
  queued?: unknown;
  duration_ms?: unknown;
  preview?: unknown;
}

/** Base64 characters per file write: 6 MiB of bytes, a whole number of groups. */
export const MEDIA_WRITE_SLICE_CHARS = 8_388_608;

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/heic": "heic",
  "image/heif": "heif",
  "image/avif": "avif",
  "image/bmp": "bmp",
  "image/tiff": "tiff",
};

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

export function agentImageType(frame: AgentMediaFrame): { mime: string; extension: string } {
  const declared = text(frame.mime)?.split(";")[0]?.trim().toLowerCase();
  const mime = declared === "image/jpg" ? "image/jpeg" : declared;
  if (mime && IMAGE_TYPES[mime]) return { mime, extension: IMAGE_TYPES[mime] };
  const data = text(frame.data_b64) ?? "";
  if (data.startsWith("/9j/")) return { mime: "image/jpeg", extension: "jpg" };
  if (data.startsWith("R0lGOD")) return { mime: "image/gif", extension: "gif" };
  if (data.startsWith("UklGR")) return { mime: "image/webp", extension: "webp" };
  return { mime: "image/png", extension: "png" };
}

function fileStem(id: string): string {
  return encodeURIComponent(id).replace(/\./g, "_");
}

function folderOf(port: AgentMediaPort): string | undefined {
  const directory = port.documentDirectory;
  if (!directory) return undefined;
  return directory.endsWith("/") ? directory : `${directory}/`;
}

// File names are limited to 255 bytes; an encoded name grows up to nine
// bytes a letter, and the native side adds a suffix of its own while writing.
const MAX_STORED_NAME_CHARS = 160;
const MAX_EXTENSION_CHARS = 16;

/** The file's name in the media folder: the id's stem and the name, shortened to fit but keeping its extension. */
export function storedMediaName(stem: string, name: string): string {
  const whole = `${stem}-${encodeURIComponent(name)}`;
  if (whole.length <= MAX_STORED_NAME_CHARS) return whole;
  const dot = name.lastIndexOf(".");
  const hasExtension = dot > 0 && name.length - dot <= MAX_EXTENSION_CHARS;
  const extension = hasExtension ? encodeURIComponent(name.slice(dot)) : "";
  const head = stem.slice(0, MAX_STORED_NAME_CHARS / 2);
  const room = MAX_STORED_NAME_CHARS - head.length - 1 - extension.length;
  let kept = "";
  for (const point of hasExtension ? name.slice(0, dot) : name) {
    const encoded = encodeURIComponent(point);
    if (kept.length + encoded.length > room) break;
    kept += encoded;
  }
  return `${head}-${kept}${extension}`;
}

/** What the conversation says when a file could not be kept. */
export function mediaStoreFailure(error: unknown): string {
  const reason = errorMessage(error);
  return reason ? `Файл не сохранён: ${reason}` : "Файл не сохранён";
}

/** Why a picture named by a link is not shown: it lies outside the agent's own folder. */
export const FOREIGN_LINK_REFUSED = "Файл не показан: агент может ссылаться только на файлы в своей папке";

// A link a frame names is read as a path of this computer; an agent may name
// only files in its own folder, never another agent's, nor any other place.
function isOwnFile(url: string, directory: string | undefined): boolean {
  if (directory === undefined || !url.startsWith(directory)) return false;
  const segments = url.slice(directory.length).split("/");
  return !url.includes("\0") && segments.every((segment) => segment !== "" && segment !== "." && segment !== "..");
}

function randomSuffix(): string {
  return Math.random().toString(36).slice(2);
}

const BEYOND_LATIN1 = /[^\u0000-\u00ff]/;

/** Whether a name or text of the value lies beyond Latin-1. */
function holdsWideText(value: unknown): boolean {
  if (typeof value === "string") return BEYOND_LATIN1.test(value);
  if (typeof value !== "object" || value === null) return false;
  return Object.entries(value).some(([name, member]) => BEYOND_LATIN1.test(name) || holdsWideText(member));
}

/**
 * The picture's data address, held one byte a character. A frame with any
 * letter beyond Latin-1 (a Russian caption or name) is decoded two bytes a
 * character, and every text cut from it keeps that width, so a picture kept
 * as a data address would hold twice its size for as long as the
 * conversation is open: such a frame's address is copied narrow. Every other
 * frame's data is narrow already, and the copy (through a binary string and
 * back, most of a picture's cost on the page) is skipped. Text that is not
 * Latin-1 is kept as it is.
 */
function narrowDataAddress(frame: AgentMediaFrame, mime: string, data: string): string {
  const address = `data:${mime};base64,${data}`;
  const { data_b64: _data, ...described } = frame;
  if (!holdsWideText(described)) return address;
  try {
    return atob(btoa(address));
  } catch {
    return address;
  }
}

export async function incomingAgentImage(
  frame: AgentMediaFrame,
  port: AgentMediaPort,
  receivedAt: number,
): Promise<ChatMessage | null> {
  const frameId = nonEmptyText(frame.id);
  const attachmentId = nonEmptyText(frame.attachment_id);
  const id = frameId ?? attachmentId ?? `image-${receivedAt}-${randomSuffix()}`;
  const stem = fileStem(attachmentId ?? frameId ?? id);
  const { mime, extension } = agentImageType(frame);
  const data = text(frame.data_b64);
  const directory = folderOf(port);

  let address = text(frame.url) ?? "";
  let refused: string | undefined;
  if (data) {
    address = narrowDataAddress(frame, mime, data);
    if (directory?.startsWith("file://")) {
      try {
        const folder = `${directory}zun-files/`;
        await port.makeDirectory(folder);
        const path = `${folder}${stem}.${extension}`;
        await port.writeBase64(path, data);
        address = path;
      } catch {
        // The picture still shows from its data address.
      }
    }
  } else if (address !== "" && !isOwnFile(address, directory)) {
    console.warn("[Zun] an agent's picture names a file outside its folder; it is not shown");
    refused = FOREIGN_LINK_REFUSED;
  }
  if (!address) return null;

  const message: ChatMessage = {
    id,
    role: "assistant",
    kind: "image",
    content: text(frame.caption) ?? "",
    ts: receivedAt,
    createdAt: formatClockTime(receivedAt),
  };
  if (refused === undefined) message.imageUri = address;
  else message.mediaError = refused;
  if (attachmentId !== undefined || frame.archived === true) {
    message.attachments = [
      {
        kind: "image",
        id: attachmentId ?? frameId ?? "",
        archived: frame.archived === true,
        name: text(frame.name) ?? `${stem}.${extension}`,
        mime,
        // What arrived, not what the frame says; a linked file's stated size only when it can be true.
        size: data ? base64ByteLength(data) : (statedFileSize(frame.size) ?? 0),
        ...(refused === undefined ? { uri: address } : {}),
      },
    ];
  }
  return message;
}

/**
 * Writes a picture held in a message to the agent's media folder, named as a
 * document of the same id and name would be; resolves with the file's path.
 */
export async function writeHeldPicture(deviceId: string, message: ChatMessage, base64: string): Promise<string> {
  const port = createDesktopMediaPort(deviceId);
  const described = message.attachments?.[0];
  const stem = fileStem(described?.id || message.id);
  const { extension } = agentImageType({ t: "image", mime: described?.mime ?? /^data:([^;,]+)/.exec(message.imageUri ?? "")?.[1], data_b64: base64 });
  const folder = `${folderOf(port)}zun-files/`;
  const path = `${folder}${storedMediaName(stem, described?.name || `${stem}.${extension}`)}`;
  await port.makeDirectory(folder);
  await port.writeBase64(path, base64);
  return path;
}

function audioExtension(mime: string): string {
  if (mime.includes("ogg")) return "ogg";
  if (mime.includes("wav")) return "wav";
  if (mime.includes("mp4")) return "m4a";
  return "mp3";
}

// The types agents send documents in; anything else is kept as raw bytes.
const DOCUMENT_EXTENSIONS: Readonly<Record<string, string>> = {
  "text/plain": "txt",
  "text/markdown": "md",
  "text/csv": "csv",
  "text/html": "html",
  "text/x-diff": "diff",
  "text/x-patch": "patch",
  "application/json": "json",
  "application/xml": "xml",
  "text/xml": "xml",
  "application/pdf": "pdf",
  "application/zip": "zip",
  "application/gzip": "gz",
  "application/x-tar": "tar",
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "video/mp4": "mp4",
  "video/webm": "webm",
};

/** The extension an unnamed document gets: one that says what its bytes are. */
function documentExtension(mime: string): string {
  const essence = (mime.split(";")[0] ?? "").trim().toLowerCase();
  if (essence.startsWith("audio/")) return audioExtension(essence);
  return DOCUMENT_EXTENSIONS[essence] ?? "bin";
}

export async function incomingAgentMedia(
  frame: AgentMediaFrame,
  port: AgentMediaPort,
  receivedAt: number,
): Promise<ChatMessage> {
  const time = isFiniteNumber(frame.ts) && frame.ts > 0 ? frame.ts * 1000 : receivedAt;
  const voice = frame.t === "voice";
  const frameId = nonEmptyText(frame.id);
  const attachmentId = nonEmptyText(frame.attachment_id) ?? frameId;
  // A frame with no id at all still gets a message of its own and a file name
  // that cannot collide with another one.
  const id = frameId ?? attachmentId ?? `${frame.t}-${receivedAt}-${randomSuffix()}`;
  const stem = fileStem(attachmentId ?? id);
  const mime = nonEmptyText(frame.mime) ?? (voice ? "audio/mpeg" : "application/octet-stream");
  const name = nonEmptyText(frame.name) ?? `${stem}.${voice ? audioExtension(mime) : documentExtension(mime)}`;

  const directory = folderOf(port);
  if (!directory) throw new Error("media_storage_unavailable");
  const folder = `${directory}zun-files/`;
  const path = `${folder}${storedMediaName(stem, name)}`;
  let stored: string | undefined;
  let failure: string | undefined;
  try {
    await port.makeDirectory(folder);
    await port.writeBase64(path, text(frame.data_b64) ?? "");
    stored = path;
  } catch (error) {
    // The caption still reaches the conversation; only the file is missing, and the message says why.
    failure = mediaStoreFailure(error);
    console.warn("[Zun] agent media not stored:", errorMessage(error));
  }

  const durationMs =
    voice && isFiniteNumber(frame.duration_ms) && frame.duration_ms > 0 ? Math.round(frame.duration_ms) : undefined;
  // The size of the bytes that arrived and were written, whatever the frame says.
  const size = base64ByteLength(text(frame.data_b64) ?? "");
  const message: ChatMessage = {
    id,
    role: "assistant",
    kind: voice ? "voice" : "document",
    content: text(frame.caption) ?? "",
    ts: time,
    createdAt: new Date(time).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }),
  };
  if (frame.queued === true) message.queuedReplay = true;
  if (failure !== undefined) message.mediaError = failure;
  if (voice) {
    if (stored !== undefined) message.audioUri = stored;
    if (durationMs !== undefined) message.durationMs = durationMs;
  } else {
    if (stored !== undefined) message.documentUri = stored;
    message.documentName = name;
    message.documentMime = mime;
    message.documentSize = size;
  }
  if (nonEmptyText(frame.attachment_id) !== undefined || frame.archived === true) {
    const attachment: ChatAttachment = {
      kind: voice ? "audio" : "document",
      id: attachmentId ?? "",
      archived: frame.archived === true,
      voice,
      name,
      mime,
      size,
    };
    if (durationMs !== undefined) attachment.durationMs = durationMs;
    if (stored !== undefined) attachment.uri = stored;
    message.attachments = [attachment];
  }
  return message;
}

/** The agent's own media folder; the stored id's dots are encoded so no id can climb out of it. */
export function agentMediaFolder(deviceId: string): string {
  return `zun-agents/${archiveDeviceSegment(deviceId)}/`;
}

/**
 * Writes a whole file in slices, so a large medium never needs one huge command;
 * a file of the same name is replaced only once the last slice is written.
 */
export async function writeBase64InSlices(path: string, base64: string): Promise<void> {
  let offset = 0;
  let start = 0;
  do {
    const slice = base64ToBytes(base64.slice(start, start + MEDIA_WRITE_SLICE_CHARS));
    const more = start + MEDIA_WRITE_SLICE_CHARS < base64.length;
    await platformPorts.files.writeChunk(path, offset, slice, start === 0, more);
    offset += slice.length;
    start += MEDIA_WRITE_SLICE_CHARS;
  } while (start < base64.length);
}

/** The desktop's media port: files go under the agent's folder through the host file port. */
export function createDesktopMediaPort(deviceId: string): AgentMediaPort {
  return {
    documentDirectory: agentMediaFolder(deviceId),
    makeDirectory: async () => {},
    writeBase64: writeBase64InSlices,
  };
}
