// When the language-model provider's prompt cache of the current session runs out, computed from
// the agent's "state" and "typing" frames.

export interface CacheTimerSnapshot {
  /** A copy of the frame's `cache_timer`; `expires_at` may have been recomputed. */
  timer: Record<string, unknown>;
  provider: string;
  /** Client clock minus agent-host clock, in seconds, when the "state" frame was handled. */
  clockOffsetSec: number;
  typing: boolean;
}

/** Providers served on the user's own machine keep no paid prompt cache worth timing. */
const LOCAL_PROVIDER_MARKERS = ["ollama", "vllm", "local", "llama", "lmstudio"];

export function receiveCacheTimer(frame: Record<string, unknown>, nowMs: number): CacheTimerSnapshot | null {
  const timer = frame?.cache_timer;
  const provider = frame?.provider;
  if (typeof timer !== "object" || timer === null || Array.isArray(timer)) return null;
  if (typeof provider !== "string") return null;
  const fields = timer as Record<string, unknown>;
  if (fields.provider !== provider) return null;
  const lowered = provider.toLowerCase();
  if (LOCAL_PROVIDER_MARKERS.some((marker) => lowered.includes(marker))) return null;
  const { ttl_sec: ttl, last_activity_ts: lastActivity, expires_at: expiresAt, server_now: serverNow } = fields;
  if (![ttl, lastActivity, expiresAt, serverNow, nowMs].every(isFiniteNumber)) return null;
  if ((ttl as number) <= 0) return null;
  if (typeof fields.exact !== "boolean") return null;
  return {
    timer: structuredClone(fields),
    provider,
    clockOffsetSec: nowMs / 1000 - (serverNow as number),
    typing: false,
  };
}

/** When the agent stops typing, the cache lives one lifetime from now on the agent host's clock. */
export function updateCacheTyping(
  snapshot: CacheTimerSnapshot | null,
  typing: boolean,
  nowMs: number,
): CacheTimerSnapshot | null {
  if (snapshot === null) return null;
  const timer = { ...snapshot.timer };
  if (snapshot.typing && !typing) {
    timer.expires_at = nowMs / 1000 - snapshot.clockOffsetSec + (timer.ttl_sec as number);
  }
  return { ...snapshot, timer, typing };
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}
