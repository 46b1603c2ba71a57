// The chosen theme and interface font as attributes of the document's root
// element; the style sheet keys its colour blocks and type faces on them.
import { useEffect } from "preact/hooks";
import { showGroundPicture } from "./groundPicture";

export function applyDocumentAppearance(theme: string, font: string, root: Element = document.documentElement): void {
  root.setAttribute("data-theme", theme);
  root.setAttribute("data-font", font);
}

export function useDocumentAppearance(theme: string, font: string): void {
  useEffect(() => applyDocumentAppearance(theme, font), [theme, font]);
  // After the theme is on the root, so the ground read is the new theme's.
  useEffect(() => showGroundPicture(), [theme]);
}
