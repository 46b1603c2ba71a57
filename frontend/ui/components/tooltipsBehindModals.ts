// A control's title shows as the web engine's own tooltip, which follows
// only the pointer: when a dialog, drawer or lock opens while the pointer
// rests on a control, the control's tooltip would stay on top of it until
// the pointer moved. Whatever opens over the page makes the rest of the page
// inert, so that is when the desktop is asked to take the tooltip down.
import { useEffect } from "preact/hooks";
import { isDesktopShell, safeInvoke } from "../hostBridge";

const becameInert = (record: MutationRecord): boolean =>
  record.target instanceof Element && record.target.hasAttribute("inert");

export function useTooltipsBehindModals(): void {
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    const watcher = new MutationObserver((records) => {
      if (records.some(becameInert)) void safeInvoke("hide_tooltip");
    });
    watcher.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["inert"] });
    return () => watcher.disconnect();
  }, []);
}
