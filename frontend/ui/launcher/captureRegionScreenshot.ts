// Area capture for the launcher. Older native builds know the mode "region"
// only, so a refusal of "selection" is retried with it.
import type { ScreenshotResult } from "../../core";
import { BROWSER_SCREENSHOT_HINT, isDesktopShell, safeInvoke } from "../hostBridge";

const UNKNOWN_MODE = /unknown screenshot mode/i;

export async function captureRegionScreenshot(): Promise<ScreenshotResult> {
  if (!isDesktopShell()) return { ok: false, cancelled: false, error: BROWSER_SCREENSHOT_HINT };
  const first = await safeInvoke<ScreenshotResult | null>("capture_screenshot", { mode: "selection" });
  if (first && (first.ok || first.cancelled)) return first;
  if (first && UNKNOWN_MODE.test(first.error ?? "")) {
    const retry = await safeInvoke<ScreenshotResult | null>("capture_screenshot", { mode: "region" });
    if (retry) return retry;
  }
  return first ?? { ok: false, error: "Не удалось сделать скриншот области" };
}
