// The files of the current session, listed from the agent's archive for the
// inspector. Rows come from the agent and are checked one by one; the paging
// is bounded, so an agent that never ends its cursor chain cannot hold it.
import { useEffect, useRef, useState } from "preact/hooks";
import { statedFileSize } from "../../core/valueRules";
import type { SessionFile } from "../inspector/artifacts";

export const ARCHIVE_LIST_FEATURE = "archive_list_v1";
export const MAX_ARCHIVE_PAGES = 500;

/** The part of an agent's connection that lists its archive. */
export interface ArchivePager {
  requestArchivePage(cursor: string | null): Promise<unknown>;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const finiteOrZero = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** One archive row as a session file, or null when it is not a usable file of that session. */
export function sessionFileFromRow(row: unknown, sessionKey: string): SessionFile | null {
  if (!isRecord(row) || row.session_key !== sessionKey || typeof row.id !== "string") return null;
  const attachment = row.attachment;
  if (!isRecord(attachment) || attachment.available === false || typeof attachment.name !== "string") return null;
  return {
    id: row.id,
    name: attachment.name,
    mime: typeof attachment.mime === "string" && attachment.mime ? attachment.mime : "application/octet-stream",
    // 0 when the size is unknown, or one that cannot be true.
    sizeBytes: statedFileSize(attachment.size) ?? 0,
    direction: row.role === "user" ? "out" : "in",
    createdAt: finiteOrZero(row.created_ts) * 1000,
  };
}

/**
 * Pages through the whole archive for one session's files. Answers null when
 * `stillWanted` says a newer listing took over: its result must not land.
 */
export async function listSessionFiles(
  pager: ArchivePager,
  sessionKey: string,
  stillWanted: () => boolean,
): Promise<SessionFile[] | null> {
  const files: SessionFile[] = [];
  const seen = new Set<string>();
  let cursor: string | null = null;
  for (let page = 0; page < MAX_ARCHIVE_PAGES; page += 1) {
    const answer = await pager.requestArchivePage(cursor);
    if (!stillWanted()) return null;
    const rows = isRecord(answer) && Array.isArray(answer.items) ? answer.items : [];
    for (const row of rows) {
      const file = sessionFileFromRow(row, sessionKey);
      if (file) files.push(file);
    }
    const next = isRecord(answer) ? answer.next_cursor : null;
    if (typeof next !== "string" || next === "" || seen.has(next)) break;
    seen.add(next);
    cursor = next;
  }
  return files;
}

export interface SessionFilesInputs {
  inspectorOpen: boolean;
  agentId: string;
  connection: ArchivePager | undefined;
  online: boolean;
  features: readonly string[];
  sessionKey: string;
  /** Changes whenever the conversation grows: the agent may have made a file. */
  conversationLength?: number;
  onError(error: unknown): void;
}

interface Listing {
  owner: string;
  session: string;
  files: readonly SessionFile[];
}

const NONE: readonly SessionFile[] = [];

/** The files the inspector shows: only those listed for the active agent's current session. */
export function useSessionFiles(inputs: SessionFilesInputs): readonly SessionFile[] {
  const { inspectorOpen, agentId, connection, online, sessionKey, conversationLength = 0 } = inputs;
  const listable = inputs.features.includes(ARCHIVE_LIST_FEATURE);
  const [listing, setListing] = useState<Listing | null>(null);
  const onError = useRef(inputs.onError);
  onError.current = inputs.onError;

  useEffect(() => {
    if (!inspectorOpen || !connection || !online || !listable) return undefined;
    let current = true;
    const stillWanted = () => current;
    listSessionFiles(connection, sessionKey, stillWanted).then(
      (files) => {
        if (files !== null && current) setListing({ owner: agentId, session: sessionKey, files });
      },
      (error: unknown) => {
        if (current) onError.current(error);
      },
    );
    return () => {
      current = false;
    };
  }, [inspectorOpen, agentId, connection, online, listable, sessionKey, conversationLength]);

  return listing !== null && listing.owner === agentId && listing.session === sessionKey ? listing.files : NONE;
}
