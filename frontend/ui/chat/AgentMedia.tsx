// Files an agent sent, kept in its media folder: a picture and a voice note
// are read back through the file commands into an address of this page (the
// page may not load local files itself), a document is a chip that saves it
// through the save dialog, and a file that could not be kept says why.

import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { readFileBytes } from "../../core/archiveTransfers";
import { DisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { localFileBase64, saveBase64File } from "../inspector/saveArtifactFile";
import type { Attachment } from "../outgoing";
import { formatBytes } from "./format";
import { VoiceNoteCard } from "./VoiceNoteCard";

type Loaded = { address: string } | { failure: string };

function reasonOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** A page address (blob:) of the stored file's bytes, released when the bubble goes. */
function useStoredFileAddress(path: string, mime: string): Loaded | null {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  useEffect(() => {
    let address: string | null = null;
    let live = true;
    readFileBytes(path).then(
      (bytes) => {
        if (!live) return;
        address = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
        setLoaded({ address });
      },
      (error: unknown) => {
        if (live) setLoaded({ failure: `Не удалось прочитать файл: ${reasonOf(error)}` });
      },
    );
    return () => {
      live = false;
      if (address !== null) URL.revokeObjectURL(address);
    };
  }, [path, mime]);
  return loaded;
}

export function UnavailableFile({ name, reason }: { name: string; reason: string }): JSX.Element {
  return (
    <div class="zun-att-file-chip is-unavailable" role="note" title={`${name}: ${reason}`}>
      <LineIcon name="file" size={16} />
      <DisplayName class="zun-att-file-name" text={name} />
      <span class="zun-att-file-reason">{reason}</span>
    </div>
  );
}

export function StoredPicture({ attachment, path, onOpen }: { attachment: Attachment; path: string; onOpen: (previewUrl: string) => void }): JSX.Element | null {
  const loaded = useStoredFileAddress(path, attachment.mime);
  if (loaded === null) return null;
  if ("failure" in loaded) return <UnavailableFile name={attachment.name} reason={loaded.failure} />;
  return (
    <button type="button" class="zun-att-image-thumb" title={attachment.name} onClick={() => onOpen(loaded.address)}>
      <img src={loaded.address} alt={attachment.name} />
    </button>
  );
}

export function StoredVoiceNote({ attachment, path }: { attachment: Attachment; path: string }): JSX.Element | null {
  const loaded = useStoredFileAddress(path, attachment.mime);
  if (loaded === null) return null;
  if ("failure" in loaded) return <UnavailableFile name={attachment.name} reason={loaded.failure} />;
  return <VoiceNoteCard attachment={{ ...attachment, previewUrl: loaded.address }} />;
}

export function SavableDocument({ attachment, path }: { attachment: Attachment; path: string }): JSX.Element {
  const [status, setStatus] = useState<string | null>(null);
  const save = async (): Promise<void> => {
    try {
      const result = await saveBase64File(attachment.name, await localFileBase64(path), attachment.mime);
      setStatus(result.saved ? "Сохранено" : null);
    } catch (error) {
      setStatus(reasonOf(error));
    }
  };
  return (
    <button
      type="button"
      class="zun-att-file-chip"
      title={`${attachment.name} — сохранить на диск`}
      onClick={() => void save()}
    >
      <LineIcon name="file" size={16} />
      <DisplayName class="zun-att-file-name" text={attachment.name} />
      <span>{formatBytes(attachment.sizeBytes)}</span>
      {status !== null && <span class="zun-att-file-reason">{status}</span>}
    </button>
  );
}
