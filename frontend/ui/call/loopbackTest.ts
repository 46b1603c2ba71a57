// Runs the engine's loopback and echo-cancellation test; never throws.
import type { LoopbackTestResult } from "../../core/hostTypes";
import { isDesktopShell, safeInvoke } from "../hostBridge";
import type { LoopbackOutcome } from "./LoopbackResultCard";

export const LOOPBACK_OUTSIDE_SHELL =
  "Нативный аудиодвижок работает только в окне настольного приложения; в браузере используется запасной режим Web Audio.";
export const LOOPBACK_NO_RESULT = "Тест петли не вернул результат";

export async function runLoopbackTest(): Promise<LoopbackOutcome> {
  if (!isDesktopShell()) return { ok: false, error: LOOPBACK_OUTSIDE_SHELL };
  const answer = await safeInvoke<LoopbackTestResult | null>("audio_loopback_test", undefined, null);
  if (typeof answer !== "object" || answer === null) return { ok: false, error: LOOPBACK_NO_RESULT };
  return { ...answer, ok: answer.ok === true };
}
