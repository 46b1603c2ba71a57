// The native side reloads the page when its web process died; it tells the
// new page so, once the page listens, and the person reads why the window
// came back to its start.
import { useEffect } from "preact/hooks";
import { safeListen } from "../hostBridge";

export const PAGE_RESTARTED_EVENT = "zun://page-restarted";
export const PAGE_RESTARTED_TEXT = "Интерфейс перезапущен после сбоя";

export function usePageRestartNotice(show: (text: string) => void): void {
  useEffect(() => safeListen<unknown>(PAGE_RESTARTED_EVENT, () => show(PAGE_RESTARTED_TEXT)), [show]);
}
