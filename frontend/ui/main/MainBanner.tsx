import type { JSX } from "preact";

// The element's type list leaves "alert" out for an aside, which the banner is.
const ALERT: Record<string, string> = { role: "alert" };

/** The main window's error line; a click anywhere on it clears it. */
export function MainBanner({ text, onClear }: { text: string; onClear: () => void }): JSX.Element {
  return (
    <aside class="zun-window-banner" {...ALERT} onClick={onClear}>
      {`${text} ×`}
    </aside>
  );
}
