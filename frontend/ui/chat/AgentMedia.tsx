// Files an agent sent: kept in its media folder, carried in the message as a
// data address, or (after a restart) only in the agent's archive. A picture
// and a voice note are read back into an address of this page (the page may
// not load local files itself); one that would have to come from the archive
// is fetched when shown only when its row states a small size, and never more
// than that. A document, and a picture too large to fetch or decode, are chips
// that save the file through the save dialog; a file that could not be kept
// says why.

import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { readFileBytes } from "../../core/archiveTransfers";
import { bytesToBase64 } from "../../core/index";
import { createObjectUrl, dataUrlBytes, revokeObjectUrl } from "../attachmentSources";
import { DisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { proposedFileName, saveBase64File } from "../inspector/saveArtifactFile";
import { saveFetchedFile } from "../inspector/saveFetchedFile";
import { isDesktopShell } from "../hostBridge";
import type { Attachment } from "../outgoing";
import { archiveFailurePasses, archiveFailureText, useArchivedFiles, type ArchivedFiles } from "./archivedFiles";
import { looksLikeAudio } from "./audioSignature";
import { firstFrame } from "./firstFrame";
import { formatBytes } from "./format";
import { windowPixels, type PixelClaim } from "./pictureLedger";
import { checkPicture } from "./pictureCheck";
import { inPictureTurn } from "./pictureTurns";
import { PICTURE_PIXEL_BUDGET } from "./pictureSize";
import { drawThumbnail, thumbnailPixels } from "./pictureThumbnail";
import { VoiceNoteCard } from "./VoiceNoteCard";
import { quietTask } from "../../core/quietTask";

function reasonOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The most a picture or a voice note from the archive may hold to be fetched
 * as soon as it is shown (a row without a size is fetched up to this much);
 * anything larger waits for the person to save it.
 */
export const SHOWN_FETCH_LIMIT = 16 * 1024 * 1024;

/** What the archive may send for the attachment: the size its row states, when it states one. */
function statedSize(attachment: Attachment): number | undefined {
  return attachment.sizeBytes > 0 ? attachment.sizeBytes : undefined;
}

/** The attachment's file exists only in the agent's archive. */
function onlyInArchive(attachment: Attachment): boolean {
  return !attachment.previewUrl?.startsWith("data:") && attachment.localPath === undefined && attachment.archiveId !== undefined;
}

/** A picture or voice note from the archive too large to fetch before the person asks for it. */
function waitsForSave(attachment: Attachment): boolean {
  return onlyInArchive(attachment) && attachment.sizeBytes > SHOWN_FETCH_LIMIT;
}

/** The local path of the attachment's file, fetched from the archive (never past `limit`) when only there. */
async function agentFilePath(attachment: Attachment, archive: ArchivedFiles | null, limit: number | undefined): Promise<string> {
  let path = attachment.localPath;
  if (path === undefined && attachment.archiveId !== undefined && archive !== null) {
    try {
      path = await archive.localPath(attachment.archiveId, limit);
    } catch (error) {
      const failure = new Error(`Не удалось получить файл у агента: ${archiveFailureText(error)}`);
      throw Object.assign(failure, { passes: archiveFailurePasses(error) });
    }
  }
  if (path === undefined) throw new Error("Не удалось получить файл у агента");
  return path;
}

/** The file's bytes, wherever they are: in its data address, on this computer, or in the agent's archive. */
async function agentFileBytes(attachment: Attachment, archive: ArchivedFiles | null, limit: number | undefined): Promise<Uint8Array> {
  const { previewUrl } = attachment;
  if (previewUrl?.startsWith("data:")) return inPictureTurn(() => dataUrlBytes(previewUrl));
  const path = await agentFilePath(attachment, archive, limit);
  try {
    return await readFileBytes(path);
  } catch (error) {
    throw new Error(`Не удалось прочитать файл: ${reasonOf(error)}`);
  }
}

/** A failure that may pass carries `retry`: the file is asked for again now. */
type Loaded<T> = { value: T } | { failure: string; retry?: () => void };

const RETRY_BASE_MS = 1_000;
const RETRY_MAX_MS = 30_000;

type FileSource = Pick<Attachment, "previewUrl" | "localPath" | "archiveId" | "mime" | "sizeBytes">;

/**
 * Whether `next` names the file `last` named: the same record, or a picture
 * held in its message that was written to a file of this computer since.
 */
function namesSameFile(last: FileSource, next: FileSource): boolean {
  if (last.archiveId !== next.archiveId || last.mime !== next.mime || last.sizeBytes !== next.sizeBytes) return false;
  if (last.previewUrl === next.previewUrl && last.localPath === next.localPath) return true;
  return (
    last.previewUrl?.startsWith("data:") === true &&
    last.localPath === undefined &&
    next.previewUrl === undefined &&
    next.localPath !== undefined
  );
}

/**
 * A number that changes when the attachment names another file. A picture
 * its conversation held in memory and then wrote to a file is the same file:
 * a bubble showing it does not read it back, which for a run of pictures
 * would read, check and draw each of them twice.
 */
function useFileSource(attachment: Attachment): number {
  const { previewUrl, localPath, archiveId, mime, sizeBytes } = attachment;
  const next: FileSource = { previewUrl, localPath, archiveId, mime, sizeBytes };
  const last = useRef<{ source: FileSource; key: number } | null>(null);
  const seen = last.current;
  const key = seen !== null && namesSameFile(seen.source, next) ? seen.key : (seen?.key ?? 0) + 1;
  last.current = { source: next, key };
  return key;
}

/**
 * What `load` gives for the attachment, null until it has; `release` frees a
 * value when the bubble goes or the attachment names another file. A fetch from the
 * archive that failed in a way that may pass is tried again by itself, after
 * a pause that grows with each failure.
 */
function useLoaded<T>(attachment: Attachment, load: (bytes: Uint8Array) => T | Promise<T>, release: (value: T) => void): Loaded<T> | null {
  const archive = useArchivedFiles();
  const [loaded, setLoaded] = useState<Loaded<T> | null>(null);
  const [tries, setTries] = useState({ count: 0, failed: 0 });
  const source = useFileSource(attachment);
  useEffect(() => {
    let value: { held: T } | null = null;
    let live = true;
    let again: ReturnType<typeof setTimeout> | undefined;
    if (waitsForSave(attachment)) return;
    // Decoding a picture is the work of megabytes, and bubbles drawn together would decode theirs in one go.
    quietTask()
      .then(() => (live ? agentFileBytes(attachment, archive, statedSize(attachment) ?? SHOWN_FETCH_LIMIT) : null))
      .then(async (bytes) => (live && bytes !== null ? { held: await load(bytes) } : null))
      .then(
        (made) => {
          if (made === null) return;
          // Gone while it loaded: what it made goes at once.
          if (!live) return release(made.held);
          value = made;
          setLoaded({ value: made.held });
        },
        (error: unknown) => {
          if (!live) return;
          if ((error as { passes?: unknown }).passes !== true) return setLoaded({ failure: reasonOf(error) });
          const next = () => setTries((previous) => ({ count: previous.count + 1, failed: previous.failed + 1 }));
          again = setTimeout(next, Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** tries.failed));
          setLoaded({ failure: reasonOf(error), retry: next });
        },
      );
    return () => {
      live = false;
      clearTimeout(again);
      if (value !== null) release(value.held);
    };
    // A new record naming the same file is not read again.
  }, [source, archive, tries.count]);
  return loaded;
}

// Made through the page's own table of object addresses: the content policy
// keeps the page from fetching an address, so a save of what the inspector
// shows reads its bytes from there.
function pageAddress(bytes: Uint8Array, mime: string): string {
  return createObjectUrl(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
}

function releaseAddress(address: string | null): void {
  if (address?.startsWith("blob:")) revokeObjectUrl(address);
}

export function UnavailableFile({ name, reason, onRetry }: { name: string; reason: string; onRetry?: () => void }): JSX.Element {
  return (
    <div class="zun-att-file-chip is-unavailable" role="note" title={`${name}: ${reason}`}>
      <LineIcon name="file" size={16} />
      <DisplayName class="zun-att-file-name" text={name} />
      <span class="zun-att-file-reason">{reason}</span>
      {onRetry && (
        <button type="button" class="zun-att-file-retry" aria-label={`Повторить загрузку: ${name}`} onClick={onRetry}>
          Повторить
        </button>
      )}
    </div>
  );
}

/**
 * Saves the attachment's file: one on this computer or in the archive is
 * copied into the chosen file in slices (fetched while the dialog is open),
 * bytes the page holds are saved as they are. True when saved.
 */
async function saveAgentFile(attachment: Attachment, archive: ArchivedFiles | null, held: Uint8Array | undefined): Promise<boolean> {
  const name = proposedFileName(attachment.name);
  const inPage = held ?? (attachment.previewUrl?.startsWith("data:") ? dataUrlBytes(attachment.previewUrl) : undefined);
  if (inPage !== undefined) return (await saveBase64File(name, bytesToBase64(inPage), attachment.mime)).saved;
  const fetch = () => agentFilePath(attachment, archive, statedSize(attachment));
  const { archiveId } = attachment;
  const cancel = archiveId !== undefined && archive !== null && onlyInArchive(attachment) ? () => archive.cancel(archiveId) : undefined;
  if (isDesktopShell()) return saveFetchedFile(name, fetch, {}, cancel);
  return (await saveBase64File(name, bytesToBase64(await agentFileBytes(attachment, archive, statedSize(attachment))), attachment.mime)).saved;
}

/** A chip that saves the file under the name it shows, which is the name the save dialog proposes. */
function SaveChip({ attachment, sizeBytes, held }: { attachment: Attachment; sizeBytes: number; held?: Uint8Array }): JSX.Element {
  const archive = useArchivedFiles();
  const [status, setStatus] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const name = proposedFileName(attachment.name);
  const save = async (): Promise<void> => {
    if (busy) return;
    setBusy(true);
    setStatus(null);
    try {
      setStatus((await saveAgentFile(attachment, archive, held)) ? "Сохранено" : null);
    } catch (error) {
      setStatus(reasonOf(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" class="zun-att-file-chip" title={`${name} — сохранить на диск`} aria-busy={busy ? true : undefined} onClick={() => void save()}>
      <LineIcon name="file" size={16} />
      <DisplayName class="zun-att-file-name" text={name} />
      <span>{formatBytes(sizeBytes)}</span>
      <span class="zun-att-file-action">{busy ? "сохранение…" : "сохранить"}</span>
      {status !== null && (
        <span class="zun-att-file-reason" role="status">
          {status}
        </span>
      )}
    </button>
  );
}

/**
 * A picture's bytes with what drawing it takes: `pixels` one frame, `frames`
 * how many the file draws; `animationFits` when all of them together are
 * within the budget.
 */
type PictureBytes = { bytes: Uint8Array; pixels: number; frames: number; animationFits: boolean } | { tooLarge: Uint8Array };

async function pictureBytes(given: Uint8Array): Promise<PictureBytes> {
  const { measured, bytes } = await checkPicture(given);
  if (measured.framePixels === null || measured.framePixels > PICTURE_PIXEL_BUDGET) return { tooLarge: bytes };
  const animationFits = measured.pixels !== null && measured.pixels <= PICTURE_PIXEL_BUDGET;
  return { bytes, pixels: measured.framePixels, frames: measured.frames, animationFits };
}

/**
 * What the stream draws for a picture: its own address, or a small copy and
 * the address to open (the whole picture, or the copy when the whole would
 * not fit the budget).
 */
type Drawn = { shown: string; whole: string; still?: "animation" | "tooLargeAnimation" } | { notDrawn: true };

/**
 * The picture drawn while the bubble is: its decoded pixels taken from the
 * window's ledger (waiting their turn), a large one drawn small and the rest
 * given back, everything given back and revoked when the bubble goes. An
 * animation is drawn from its first frame alone and shown still: the engine
 * keeps every frame it has played, so a running animation, on screen or off,
 * would hold them all; it plays only when opened, and only when its frames
 * together fit the budget.
 */
function useDrawnPicture(picture: PictureBytes | null, attachment: Attachment): Drawn | null {
  const [drawn, setDrawn] = useState<Drawn | null>(null);
  useEffect(() => {
    if (picture === null || "tooLarge" in picture) return;
    const stop = new AbortController();
    let claim: PixelClaim | null = null;
    // A decode under way holds the whole picture until it ends, bubble or not.
    let decoding = false;
    const addresses: string[] = [];
    const pageOwn = (address: string) => {
      addresses.push(address);
      return address;
    };
    void (async () => {
      claim = await windowPixels.claim(picture.pixels, stop.signal);
      if (stop.signal.aborted) return claim?.release();
      if (claim === null) return setDrawn({ notDrawn: true });
      const animated = picture.frames > 1;
      const whole = attachment.previewUrl ?? pageOwn(pageAddress(picture.bytes, attachment.mime));
      if (!animated && picture.pixels <= thumbnailPixels()) return setDrawn({ shown: whole, whole });
      await quietTask();
      // A bubble gone while it waited has given its pixels back already.
      if (stop.signal.aborted) return;
      decoding = true;
      try {
        // The picture's own bytes are lent to the drawing and come back into it; a first frame is a copy of its own.
        const thumbnail = await drawThumbnail(animated ? { bytes: firstFrame(picture.bytes) } : picture, attachment.mime);
        decoding = false;
        // A bubble gone meanwhile has given its addresses back already; its pixels go now.
        if (stop.signal.aborted) {
          claim.release();
          return releaseAddress(thumbnail.address);
        }
        claim.shrink(thumbnail.pixels);
        const shown = pageOwn(thumbnail.address);
        if (!animated) return setDrawn({ shown, whole });
        setDrawn(picture.animationFits ? { shown, whole, still: "animation" } : { shown, whole: shown, still: "tooLargeAnimation" });
      } catch {
        decoding = false;
        claim.release();
        if (!stop.signal.aborted) setDrawn({ notDrawn: true });
      }
    })();
    return () => {
      stop.abort();
      if (!decoding) claim?.release();
      for (const address of addresses) releaseAddress(address);
      setDrawn(null);
    };
  }, [picture]);
  return drawn;
}

const STILL_NOTES = {
  animation: "анимация, первый кадр",
  tooLargeAnimation: "анимация слишком велика, показан первый кадр",
} as const;

/**
 * A picture is decoded only when its header states at most the pixel budget
 * and the window has room for it; a larger one, or one the engine cannot
 * draw, is offered as a file to save.
 */
export function AgentPicture({ attachment, onOpen }: { attachment: Attachment; onOpen: (previewUrl: string) => void }): JSX.Element | null {
  const waits = waitsForSave(attachment);
  const loaded = useLoaded<PictureBytes>(attachment, pictureBytes, () => undefined);
  const drawn = useDrawnPicture(loaded !== null && "value" in loaded ? loaded.value : null, attachment);
  if (waits) return <SaveChip attachment={attachment} sizeBytes={attachment.sizeBytes} />;
  if (loaded === null) return null;
  if ("failure" in loaded) return <UnavailableFile name={attachment.name} reason={loaded.failure} onRetry={loaded.retry} />;
  const source = loaded.value;
  if ("tooLarge" in source) {
    const bytes = source.tooLarge;
    return <SaveChip attachment={attachment} sizeBytes={attachment.sizeBytes || bytes.length} held={bytes} />;
  }
  if (drawn === null) return null;
  // Bytes lent to a drawing whose thread died are gone: the chip saves the file from where it is kept.
  const held = source.bytes.byteLength > 0 ? source.bytes : undefined;
  if ("notDrawn" in drawn) return <SaveChip attachment={attachment} sizeBytes={attachment.sizeBytes || source.bytes.length} held={held} />;
  const stillNote = drawn.still === undefined ? undefined : STILL_NOTES[drawn.still];
  return (
    <button
      type="button"
      class={drawn.still === undefined ? "zun-att-image-thumb" : "zun-att-image-thumb is-still"}
      title={stillNote === undefined ? attachment.name : `${attachment.name}: ${stillNote}`}
      onClick={() => onOpen(drawn.whole)}
    >
      <img src={drawn.shown} alt={attachment.name} />
      <span class="zun-att-file-name">
        {attachment.sizeBytes > 0 ? `${attachment.name} · ${formatBytes(attachment.sizeBytes)}` : attachment.name}
      </span>
      {stillNote !== undefined && <span class="zun-att-still-note">{stillNote}</span>}
    </button>
  );
}

/** A voice note plays only when its bytes are a sound; any other file says it cannot be played. */
export function AgentVoiceNote({ attachment }: { attachment: Attachment }): JSX.Element | null {
  const waits = waitsForSave(attachment);
  const loaded = useLoaded<string | null>(
    attachment,
    (bytes) => (looksLikeAudio(bytes) ? pageAddress(bytes, attachment.mime) : null),
    releaseAddress,
  );
  if (waits) return <SaveChip attachment={attachment} sizeBytes={attachment.sizeBytes} />;
  if (loaded === null) return null;
  if ("failure" in loaded) return <UnavailableFile name={attachment.name} reason={loaded.failure} onRetry={loaded.retry} />;
  if (loaded.value === null) {
    const { previewUrl: _kept, ...silent } = attachment;
    return <VoiceNoteCard attachment={silent} notAudio />;
  }
  return <VoiceNoteCard attachment={{ ...attachment, previewUrl: loaded.value }} />;
}

export function AgentDocument({ attachment }: { attachment: Attachment }): JSX.Element {
  return <SaveChip attachment={attachment} sizeBytes={attachment.sizeBytes} />;
}
