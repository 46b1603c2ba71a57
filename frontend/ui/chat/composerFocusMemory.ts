// Whether the composer had the keyboard is kept for a page that comes back
// after a crash: a person who goes on typing must not type into nothing.
import { useEffect } from "preact/hooks";
import type { PageSession } from "../pageSession";

const COMPOSER = "textarea.zun-composer-textarea";

// Given back once per page: the first workspace shown after the page started.
let givenBack = false;

function isComposer(element: Element | null): boolean {
  return element instanceof HTMLTextAreaElement && element.matches(COMPOSER);
}

export function useComposerFocusMemory(session: PageSession): void {
  useEffect(() => {
    if (!givenBack) {
      givenBack = true;
      // A dialog that came back with the page keeps the keyboard it had.
      const free = document.activeElement === null || document.activeElement === document.body;
      if (session.composerFocused() && free) {
        document.querySelector<HTMLTextAreaElement>(COMPOSER)?.focus();
      }
    }
    const onFocusIn = (event: FocusEvent): void => session.saveComposerFocused(isComposer(event.target as Element | null));
    // Another window taking the keyboard leaves the composer the page's
    // focused element; only a move inside the page counts.
    let pending: ReturnType<typeof setTimeout> | undefined;
    const onFocusOut = (event: FocusEvent): void => {
      if (!isComposer(event.target as Element | null)) return;
      clearTimeout(pending);
      pending = setTimeout(() => session.saveComposerFocused(isComposer(document.activeElement)), 0);
    };
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", onFocusOut);
    return () => {
      clearTimeout(pending);
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", onFocusOut);
    };
  }, [session]);
}
