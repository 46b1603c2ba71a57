// An agent's HTML or SVG preview as the desktop draws it: in a web process of
// its own, under a memory limit and a deadline, handed back as a picture.
// What such a document costs never reaches the window's page; when it costs
// too much the page learns why there is no picture.

import { hostInvoke } from "../hostIpc";
import type { PixelClaim, PixelLedger } from "../chat/pictureLedger";
import { errorMessage } from "../../core/errorMessage";

export type NotShownReason = "memory" | "unresponsive" | "crashed" | "window-memory";

export type PreviewDrawing =
  | { state: "drawing" }
  | { state: "drawn"; src: string; width: number; height: number; claim: PixelClaim }
  | { state: "not-shown"; reason: NotShownReason };

/** What the person reads in place of a preview that was not drawn. */
export const NOT_SHOWN_WORDS: Readonly<Record<NotShownReason, string>> = {
  memory: "Документ потребовал больше памяти, чем отведено превью, и его отрисовка остановлена.",
  unresponsive: "Документ рисовался слишком долго, и его отрисовка остановлена.",
  crashed: "Отрисовка документа завершилась с ошибкой.",
  "window-memory": "Картинке превью сейчас не хватает памяти окна.",
};

const REASONS: Readonly<Record<string, NotShownReason>> = {
  preview_memory: "memory",
  preview_unresponsive: "unresponsive",
  preview_crashed: "crashed",
};

interface DrawnPicture {
  png: string;
  width: number;
  height: number;
}

function isDrawnPicture(value: unknown): value is DrawnPicture {
  if (typeof value !== "object" || value === null) return false;
  const picture = value as Record<string, unknown>;
  return typeof picture.png === "string" && Number.isInteger(picture.width) && Number.isInteger(picture.height);
}

/** Why the desktop drew no picture; null when a newer preview took its place. */
export function notShownReason(error: unknown): NotShownReason | null {
  const text = errorMessage(error);
  if (text.includes("preview_replaced")) return null;
  for (const [code, reason] of Object.entries(REASONS)) if (text.includes(code)) return reason;
  return "crashed";
}

/**
 * Asks the desktop to draw `html` at `width` CSS pixels. The picture's pixels
 * come from the window's ledger while it is shown; null when a newer preview
 * replaced this one.
 */
export async function drawPreview(html: string, width: number, ledger: PixelLedger): Promise<PreviewDrawing | null> {
  let answer: unknown;
  try {
    answer = await hostInvoke("plugin:preview|render", { html, width: Math.round(width) });
  } catch (error) {
    const reason = notShownReason(error);
    return reason === null ? null : { state: "not-shown", reason };
  }
  if (!isDrawnPicture(answer)) return { state: "not-shown", reason: "crashed" };
  const claim = ledger.tryClaim(answer.width * answer.height);
  if (claim === null) return { state: "not-shown", reason: "window-memory" };
  return { state: "drawn", src: `data:image/png;base64,${answer.png}`, width: answer.width, height: answer.height, claim };
}
