// Whether the sessions sidebar shows. A window too narrow for rail, sidebar
// and a readable chat side by side lays the sidebar over the chat instead:
// it starts closed there, and a pick in it closes it again.
import { useEffect, useState } from "preact/hooks";

/** At this window width and below the sidebar lies over the chat. */
export const NARROW_WORKSPACE_PX = 820;

export const isNarrowWorkspace = (windowWidth: number): boolean => windowWidth <= NARROW_WORKSPACE_PX;

export function useSessionSidebar(): [open: boolean, setOpen: (change: boolean | ((open: boolean) => boolean)) => void, narrow: boolean] {
  const [narrow, setNarrow] = useState(() => isNarrowWorkspace(window.innerWidth));
  const [open, setOpen] = useState(() => !narrow);

  useEffect(() => {
    const onResize = (): void => setNarrow(isNarrowWorkspace(window.innerWidth));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // Crossing the line: narrowed, the sidebar gives the chat its room; widened,
  // it comes back beside the chat.
  const [shownFor, setShownFor] = useState(narrow);
  if (shownFor !== narrow) {
    setShownFor(narrow);
    setOpen(!narrow);
  }

  return [open, setOpen, narrow];
}
