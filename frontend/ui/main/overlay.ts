// Which dialog the main window shows, and the pairing link it was opened with.
// Kept in a ref as well as in state: a pairing that finishes late, a deep link
// or a lock read and change it in the same turn, before any render.
import { useMemo, useRef, useState } from "preact/hooks";
import { noPageSession, type PageSession } from "../pageSession";

export type MainDialog = "pair" | "settings" | "models" | "channels";
export type MainOverlay = "" | MainDialog;

export interface OverlayState {
  overlay: MainOverlay;
  /** The last pairing link that came as a deep link and was not dismissed. */
  pendingLink: string;
  /** Grows with every pairing dialog shown, so a new link re-creates it. */
  dialogId: number;
  /** The pairing dialog was on screen when the lock came; it comes back after unlocking. */
  pairingBeforeLock: boolean;
}

export interface OverlayControl {
  read(): OverlayState;
  /** Opening another dialog replaces the current one; the pairing dialog opens fresh, on no link. */
  open(dialog: MainDialog): void;
  openLink(link: string): void;
  /** Closes the dialog and forgets the pending link. */
  close(): void;
  /** Closes the dialog for the lock; a pending link stays for after unlocking. */
  closeForLock(): void;
  /** Shows again, anew, the pairing dialog the lock closed. */
  reopenAfterUnlock(): void;
  /** The pairing dialog with that identity is still the one shown. */
  isPairingShown(dialogId: number): boolean;
}

const CLOSED: OverlayState = { overlay: "", pendingLink: "", dialogId: 0, pairingBeforeLock: false };

/**
 * The dialog state; `session` keeps the link of an open pairing dialog for a
 * page that comes back after a crash, and forgets it when the dialog goes.
 */
export function useOverlay(session: PageSession = noPageSession): [OverlayState, OverlayControl] {
  const [state, setState] = useState<OverlayState>(() => {
    const link = session.pairingLink();
    return link === "" ? CLOSED : { ...CLOSED, overlay: "pair", pendingLink: link, dialogId: 1 };
  });
  const ref = useRef(state);
  const control = useMemo<OverlayControl>(() => {
    const set = (change: Partial<OverlayState>): void => {
      ref.current = { ...ref.current, ...change };
      setState(ref.current);
      const { overlay, pendingLink, pairingBeforeLock } = ref.current;
      session.savePairingLink(overlay === "pair" || pairingBeforeLock ? pendingLink : "");
    };
    const next = (): number => ref.current.dialogId + 1;
    return {
      read: () => ref.current,
      open: (dialog) => set(dialog === "pair" ? { overlay: dialog, pendingLink: "", dialogId: next() } : { overlay: dialog }),
      openLink: (link) => set({ overlay: "pair", pendingLink: link, dialogId: next() }),
      close: () => set({ overlay: "", pendingLink: "", pairingBeforeLock: false }),
      closeForLock: () => set({ overlay: "", pairingBeforeLock: ref.current.overlay === "pair" || ref.current.pairingBeforeLock }),
      reopenAfterUnlock: () => {
        if (ref.current.pairingBeforeLock) set({ overlay: "pair", dialogId: next(), pairingBeforeLock: false });
      },
      isPairingShown: (dialogId) => ref.current.overlay === "pair" && ref.current.dialogId === dialogId,
    };
  }, []);
  return [state, control];
}
