// What the main window's page keeps for a page of its own that comes back:
// the unsent drafts, the pairing link of an open dialog (and, from an earlier
// page, the messages it kept as not sent, which now move into the outbox) and whether the
// composer had the keyboard. Kept in the window's session storage, which the
// web engine holds outside the page's process: it outlives a crashed page and
// a reload, never reaches the disk, and ends with the program. The person's
// text and a link's secret are never written to a file this way.

import type { Attachment } from "./outgoing";
import type { UnsentKeeper, UnsentRecord } from "./unsentMessages";

const DRAFTS_KEY = "zun.drafts.v1";
const PAIRING_LINK_KEY = "zun.pairingLink.v1";
const COMPOSER_FOCUS_KEY = "zun.composerFocus.v1";
const UNSENT_KEY = "zun.unsent.v1";

export interface PageSession extends UnsentKeeper {
  drafts(): Record<string, string>;
  saveDrafts(drafts: Readonly<Record<string, string>>): void;
  /** The link of the pairing dialog open when the page went away, if any. */
  pairingLink(): string;
  /** Kept while a dialog holds it; an empty link forgets it. */
  savePairingLink(link: string): void;
  composerFocused(): boolean;
  saveComposerFocused(focused: boolean): void;
  /**
   * The files waiting under each agent's composer. Held in this page's memory
   * only (a file cannot be written to storage): they outlive the lock, not a
   * crash.
   */
  attachments(): Readonly<Record<string, readonly Attachment[]>>;
  saveAttachments(attachments: Readonly<Record<string, readonly Attachment[]>>): void;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function storeOf(get: () => Store | undefined, holdsFiles = true): PageSession {
  // Storage that refuses (full, switched off) loses only the comfort of a restart.
  const read = (key: string): string | null => {
    try {
      return get()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const write = (key: string, value: string | null): void => {
    try {
      if (value === null) get()?.removeItem(key);
      else get()?.setItem(key, value);
    } catch {
      // see above
    }
  };
  let attachments: Readonly<Record<string, readonly Attachment[]>> = {};
  return {
    attachments: () => attachments,
    saveAttachments: (all) => {
      if (holdsFiles) attachments = all;
    },
    drafts: () => {
      try {
        const parsed: unknown = JSON.parse(read(DRAFTS_KEY) ?? "{}");
        if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
        return Object.fromEntries(
          Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === "string" && entry[1] !== ""),
        );
      } catch {
        return {};
      }
    },
    saveDrafts: (drafts) => {
      const kept = Object.entries(drafts).filter(([, text]) => text !== "");
      write(DRAFTS_KEY, kept.length === 0 ? null : JSON.stringify(Object.fromEntries(kept)));
    },
    pairingLink: () => read(PAIRING_LINK_KEY) ?? "",
    savePairingLink: (link) => write(PAIRING_LINK_KEY, link === "" ? null : link),
    unsent: () => {
      try {
        const parsed: unknown = JSON.parse(read(UNSENT_KEY) ?? "[]");
        return Array.isArray(parsed) ? (parsed as UnsentRecord[]) : [];
      } catch {
        return [];
      }
    },
    saveUnsent: (records) => write(UNSENT_KEY, records.length === 0 ? null : JSON.stringify(records)),
    composerFocused: () => read(COMPOSER_FOCUS_KEY) === "1",
    saveComposerFocused: (focused) => write(COMPOSER_FOCUS_KEY, focused ? "1" : null),
  };
}

export function storagePageSession(storage: Store): PageSession {
  return storeOf(() => storage);
}

/** The window's own session storage; nothing is kept where there is none. */
export const windowPageSession: PageSession = storeOf(() =>
  typeof sessionStorage === "undefined" ? undefined : sessionStorage,
);

/** Keeps nothing: for screens shown outside the main window's page. */
export const noPageSession: PageSession = storeOf(() => undefined, false);
