// While a dialog or a drawer is open, only its own keys act: the window-wide
// keys of what lies beneath it stand aside.

/** Whether a modal dialog that `own` does not hold is open in the document. */
export function modalOpenOutside(own: Element | null | undefined): boolean {
  if (typeof document === "undefined") return false;
  for (const dialog of document.querySelectorAll('[aria-modal="true"]')) {
    if (!own?.contains(dialog)) return true;
  }
  return false;
}
