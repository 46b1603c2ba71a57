// The window's one keeper of the keyboard. Whatever takes it away, a control
// that goes while it has it (a button replaced by its busy twin, a bubble
// that turns back into a draft), a window of the desktop's that closes, or a
// page that starts with none, the keys go on to somewhere a person can type:
// the open modal's first place, else the message field. And Tab goes round
// the window's controls without ever stopping on the page itself. A letter
// typed where no text goes (after a click on nothing, on a button) is not
// lost either: it goes, with the keyboard, to the field the person meant.
import { useEffect } from "preact/hooks";
import { composerField, firstPlaceIn, focusComposer, nothingHasTheKeyboard, openModal, tabStopsIn } from "./keyboardPlace";

// What takes the keyboard away from a control without any event saying so.
const GONE_ATTRIBUTES = ["disabled", "hidden", "inert"];

/** Puts the keyboard where it belongs when it is on nothing. */
export function placeKeyboard(): void {
  const modal = openModal();
  if (modal) firstPlaceIn(modal).focus();
  else focusComposer();
}

/** Tab past the window's last control comes round to its first, Shift+Tab before the first to the last. */
function goRoundTheWindow(event: KeyboardEvent): void {
  const stops = tabStopsIn(document.body).filter((element) => element.checkVisibility?.() ?? true);
  const first = stops[0];
  const last = stops.at(-1);
  if (!first || !last || document.activeElement !== (event.shiftKey ? first : last)) return;
  event.preventDefault();
  (event.shiftKey ? last : first).focus();
}

const TEXT_INPUT_TYPES = new Set(["text", "search", "email", "url", "tel", "password", "number"]);
// Where keys pick among items by their first letters: a letter there is the widget's own.
const LETTER_WIDGETS = "select, [role='listbox'], [role='menu'], [role='menubar'], [role='tree'], [role='grid']";

function takesText(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

/** A key that types one character, with nothing held that makes it a command. */
function typedCharacter(event: KeyboardEvent): string | null {
  if (event.defaultPrevented || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return null;
  return [...event.key].length === 1 ? event.key : null;
}

/** The field a letter typed outside any field is meant for: the open modal's first, else the message field. */
function fieldForTyping(): HTMLInputElement | HTMLTextAreaElement | null {
  const modal = openModal();
  if (modal) {
    const field = tabStopsIn(modal).find((element) => takesText(element) && !(element as HTMLInputElement).readOnly);
    return (field as HTMLInputElement | HTMLTextAreaElement | undefined) ?? null;
  }
  const composer = composerField();
  return composer && composer.closest("[inert]") === null && !composer.disabled ? composer : null;
}

// Typed as the person would have, so the field's own input handling sees it.
function typeInto(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  field.focus();
  if (document.execCommand?.("insertText", false, text) === true) return;
  const end = field.selectionEnd ?? field.value.length;
  field.setRangeText(text, field.selectionStart ?? end, end, "end");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
}

/** A letter typed where no text goes: to the field meant, with the keyboard, else the keyboard back in the open modal. */
function keepTypedLetter(event: KeyboardEvent): void {
  const typed = typedCharacter(event);
  const active = document.activeElement;
  if (typed === null || takesText(active)) return;
  const onNothing = nothingHasTheKeyboard();
  // Space presses the focused control; letters choose in a list.
  if (!onNothing && (typed === " " || active?.closest(LETTER_WIDGETS))) return;
  const field = fieldForTyping();
  if (field) {
    event.preventDefault();
    typeInto(field, typed);
  } else if (onNothing) {
    placeKeyboard();
  }
}

export function useKeyboardKeeper(): void {
  useEffect(() => {
    // A person who clicked on nothing (to select a message's text, say) put
    // the keyboard there; it stays until they take it somewhere again.
    let pressing = false;
    let leftByPerson = false;
    const keep = (): void => {
      if (!leftByPerson && nothingHasTheKeyboard()) placeKeyboard();
    };
    const onPress = (): void => {
      pressing = true;
    };
    const onRelease = (): void => {
      pressing = false;
    };
    const onFocusIn = (): void => {
      leftByPerson = false;
    };
    let later: ReturnType<typeof setTimeout> | undefined;
    const onFocusOut = (event: FocusEvent): void => {
      if (event.relatedTarget !== null) return;
      if (pressing) {
        leftByPerson = true;
        return;
      }
      clearTimeout(later);
      later = setTimeout(keep, 0);
    };
    // Runs after the page's own key handlers: a modal keeps Tab inside itself
    // first, a shortcut's letter is the shortcut's.
    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key !== "Tab") {
        keepTypedLetter(event);
        return;
      }
      if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
      if (nothingHasTheKeyboard()) {
        event.preventDefault();
        leftByPerson = false;
        placeKeyboard();
        return;
      }
      if (openModal() === null) goRoundTheWindow(event);
    };
    const listeners: [EventTarget, string, (event: never) => void, boolean][] = [
      [window, "mousedown", onPress, true],
      [window, "mouseup", onRelease, true],
      [document, "focusin", onFocusIn, false],
      [document, "focusout", onFocusOut, true],
      [window, "focus", keep, false],
      [window, "keydown", onKeyDown, false],
    ];
    for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener as EventListener, capture);
    const watcher = new MutationObserver(keep);
    watcher.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: GONE_ATTRIBUTES });
    keep();
    return () => {
      clearTimeout(later);
      watcher.disconnect();
      for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener as EventListener, capture);
    };
  }, []);
}
