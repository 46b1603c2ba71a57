// Where the person's keys go. What opens on top takes the keyboard and keeps
// it: Tab goes round inside it and what lies behind is inert. When it goes,
// the keyboard goes back to where it was, or to the message field when that
// place went with it, so the next key typed always lands somewhere.
import type { RefObject } from "preact";
import { useLayoutEffect } from "preact/hooks";

const COMPOSER = "textarea.zun-composer-textarea";
const TAB_STOPS = "a[href], button, input, select, textarea, [tabindex], [contenteditable='true']";

/** The places Tab stops at inside `root`, in document order. */
export function tabStopsIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TAB_STOPS)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      element.closest("[hidden], [inert]") === null &&
      !(element instanceof HTMLInputElement && element.type === "hidden"),
  );
}

/** Whether the keyboard is on nothing: no element of the page, or only its body. */
export function nothingHasTheKeyboard(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body;
}

/** The message field, when the window shows one. */
export function composerField(): HTMLTextAreaElement | null {
  return document.querySelector<HTMLTextAreaElement>(COMPOSER);
}

/** The message field takes the keyboard, now if it is there, else once the page has drawn it. */
export function focusComposer(): void {
  const field = composerField();
  if (field && field.closest("[inert]") === null) {
    field.focus();
    return;
  }
  setTimeout(() => {
    if (nothingHasTheKeyboard()) document.querySelector<HTMLTextAreaElement>(COMPOSER)?.focus();
  }, 0);
}

/**
 * Gives the keyboard back to `place` as `leaving` goes, unless something else
 * took it meanwhile. A place that is gone or inert gives way to the message field.
 */
export function giveKeyboardBack(place: Element | null, leaving: Element | null): void {
  const active = document.activeElement;
  const stillLeaving = leaving !== null && active !== null && leaving.contains(active);
  if (!stillLeaving && !nothingHasTheKeyboard()) return;
  if (place instanceof HTMLElement && place !== document.body && place.isConnected && place.closest("[inert]") === null) {
    place.focus();
    if (document.activeElement === place) return;
  }
  focusComposer();
}

// The control a person last pressed with the pointer. The desktop's web engine
// does not move the keyboard onto a button clicked with the mouse, so the
// keyboard may still be on an older control when that click opens something:
// what opened it is the control pressed, and that is where the keyboard goes
// back as it closes.
const PRESSABLE = "button, a[href], input, select, textarea, summary, [role='button'], [role='tab'], [role='option'], [tabindex]";
let pressed: { control: Element; seq: number } | null = null;
let inputSeq = 0;

function notePress(event: Event): void {
  const control = event.target instanceof Element ? event.target.closest(PRESSABLE) : null;
  pressed = control ? { control, seq: ++inputSeq } : null;
}

if (typeof document !== "undefined") {
  document.addEventListener("pointerdown", notePress, true);
  // A key pressed since makes the keyboard's own place the one in use again.
  document.addEventListener("keydown", () => void ++inputSeq, true);
}

/** Where the person is working now: the control last pressed with the pointer, else the keyboard's place. */
export function placeInUse(): Element | null {
  const active = document.activeElement;
  if (pressed && pressed.seq === inputSeq && pressed.control.isConnected && !(active && pressed.control.contains(active))) return pressed.control;
  return active;
}

/** Records where the keyboard is while `shown` and gives it back there when `shown` ends or `root` goes. */
export function useKeyboardReturn(root: RefObject<HTMLElement | null>, shown = true): void {
  useLayoutEffect(() => {
    if (!shown) return undefined;
    const place = placeInUse();
    const own = root.current;
    return () => giveKeyboardBack(place, own);
  }, [shown]);
}

// Marks inert everything beside `root` and beside each of its ancestors, and
// returns how to undo it; what was inert already stays so.
function wallOff(root: Element): () => void {
  const walled: Element[] = [];
  for (let inside: Element | null = root; inside && inside !== document.body; inside = inside.parentElement) {
    for (const sibling of inside.parentElement?.children ?? []) {
      if (sibling === inside || sibling.hasAttribute("inert")) continue;
      sibling.setAttribute("inert", "");
      walled.push(sibling);
    }
  }
  return () => walled.forEach((element) => element.removeAttribute("inert"));
}

/** Tab past the last stop comes round to the first, Shift+Tab before the first to the last. */
export function keepTabInside(root: Element, event: KeyboardEvent): void {
  if (event.key !== "Tab" || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  const stops = tabStopsIn(root);
  const first = stops[0];
  const last = stops.at(-1);
  if (!first || !last) {
    event.preventDefault();
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const wrap = event.shiftKey ? at <= 0 : at === -1 || at === stops.length - 1;
  if (!wrap) return;
  event.preventDefault();
  (event.shiftKey ? last : first).focus();
}

// The dialogs, drawers and overlays open now, the newest last.
const openModals: HTMLElement[] = [];

/** The modal that holds the keyboard now, if one is open. */
export function openModal(): HTMLElement | null {
  return openModals.at(-1) ?? null;
}

/** Where a modal puts the keyboard: on itself when it can hold it, else on its first control. */
export function firstPlaceIn(dialog: HTMLElement): HTMLElement {
  return dialog.hasAttribute("tabindex") ? dialog : (tabStopsIn(dialog)[0] ?? dialog);
}

/**
 * A dialog, drawer or overlay in `root` while `open`: it takes the keyboard
 * (itself when it can hold it, else its first control) unless it already has
 * it, keeps Tab inside, makes the rest of the page inert, and gives the
 * keyboard back to its opener as it closes, or to the message field when
 * `backToOpener` says the opener's errand is done.
 */
export function useModalKeyboard(root: RefObject<HTMLElement | null>, open = true, backToOpener: () => boolean = () => true): void {
  useLayoutEffect(() => {
    const dialog = root.current;
    if (!open || !dialog) return undefined;
    const opener = placeInUse();
    openModals.push(dialog);
    const unwall = wallOff(dialog);
    if (!dialog.contains(document.activeElement)) firstPlaceIn(dialog).focus();
    const onKeyDown = (event: KeyboardEvent): void => keepTabInside(dialog, event);
    dialog.addEventListener("keydown", onKeyDown);
    return () => {
      dialog.removeEventListener("keydown", onKeyDown);
      const at = openModals.lastIndexOf(dialog);
      if (at >= 0) openModals.splice(at, 1);
      unwall();
      giveKeyboardBack(backToOpener() ? opener : null, dialog);
    };
  }, [open]);
}
