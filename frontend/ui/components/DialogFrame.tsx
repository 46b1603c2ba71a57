// The frame the main window's dialogs and drawers share: the header with its
// icon, title and close button, and the drawer's backdrop that closes it on a
// click outside the panel.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { useModalKeyboard } from "./keyboardPlace";
import { LineIcon } from "./LineIcon";

export interface DialogHeaderProps {
  icon: ComponentChildren;
  title: string;
  subtitle: ComponentChildren;
  closeLabel: string;
  onClose(): void;
}

export function DialogHeader({ icon, title, subtitle, closeLabel, onClose }: DialogHeaderProps) {
  return (
    <header class="zun-ps-header">
      <span class="zun-ps-header-icon">{icon}</span>
      <div>
        <h2 class="zun-ps-header-title">{title}</h2>
        <p class="zun-ps-header-subtitle">{subtitle}</p>
      </div>
      <button type="button" class="zun-ps-close-btn" aria-label={closeLabel} onClick={onClose}>
        <LineIcon name="close" size={18} />
      </button>
    </header>
  );
}

export interface DrawerFrameProps extends DialogHeaderProps {
  /** The dialog's accessible name. */
  label: string;
  children: ComponentChildren;
}

export function DrawerFrame({ label, children, ...header }: DrawerFrameProps) {
  const drawer = useRef<HTMLElement>(null);
  useModalKeyboard(drawer);
  return (
    <div
      class="zun-ps-drawer-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) header.onClose();
      }}
    >
      <section ref={drawer} class="zun-ps-drawer" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        <DialogHeader {...header} />
        <div class="zun-ps-body">{children}</div>
      </section>
    </div>
  );
}

/** Calls onEscape for Escape pressed anywhere in the window, while active. */
export function useEscapeKey(active: boolean, onEscape: () => void): void {
  // The latest handler, so a re-render does not re-subscribe.
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    if (!active) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") handler.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}
