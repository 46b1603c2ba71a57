// Opens a Telegram login link: the shell's URL opener first (the access
// policy refuses it today, so its failure is expected and ignored), then the
// page itself in a new browsing context that cannot reach back to this one.
import { isDesktopShell } from "../hostBridge";

export const TELEGRAM_OPEN_FAILED = "Не удалось открыть Telegram Desktop автоматически — отсканируйте QR-код ниже.";

export interface LinkOpeners {
  inShell: boolean;
  shell(url: string): Promise<unknown>;
  page(url: string): unknown;
}

const defaultOpeners = (): LinkOpeners => ({
  inShell: isDesktopShell(),
  shell: async (url) => (await import("../shellOpener")).openWithShell(url),
  page: (url) => window.open(url, "_blank", "noopener,noreferrer"),
});

/** False only when the page could not open the link itself. */
export async function openTelegramLink(link: string, openers: LinkOpeners = defaultOpeners()): Promise<boolean> {
  if (openers.inShell) {
    try {
      await openers.shell(link);
    } catch {
      // Refused by the access policy: the page opens it below.
    }
  }
  try {
    openers.page(link);
    return true;
  } catch {
    return false;
  }
}
