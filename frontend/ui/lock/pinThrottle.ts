// How long the lock screen refuses PINs after wrong ones: from the third
// wrong PIN on, 1, 2, 4 … seconds, at most a minute, until a right one. Kept
// in the page's storage, so closing the program does not reset the count.

export const THROTTLE_STORAGE_KEY = "zun-applock-throttle";
export const FREE_ATTEMPTS = 2;
export const MAX_DELAY_MS = 60_000;

/** The part of the web storage the throttle uses. */
export type ThrottleStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

interface ThrottleRecord {
  failures: number;
  /** When the last wrong PIN was entered, in milliseconds since the epoch. */
  lastFailureAt: number;
}

/** The wait after that many wrong PINs in a row. */
export function delayAfter(failures: number): number {
  if (failures <= FREE_ATTEMPTS) return 0;
  return Math.min(MAX_DELAY_MS, 1_000 * 2 ** Math.min(failures - FREE_ATTEMPTS - 1, 16));
}

function isRecord(value: unknown): value is ThrottleRecord {
  if (typeof value !== "object" || value === null) return false;
  const { failures, lastFailureAt } = value as Record<string, unknown>;
  return Number.isSafeInteger(failures) && (failures as number) >= 0 && Number.isFinite(lastFailureAt);
}

const NONE: ThrottleRecord = { failures: 0, lastFailureAt: 0 };

function readStored(store: ThrottleStore): ThrottleRecord {
  try {
    const parsed: unknown = JSON.parse(store.getItem(THROTTLE_STORAGE_KEY) ?? "null");
    return isRecord(parsed) ? parsed : NONE;
  } catch {
    return NONE;
  }
}

export interface PinThrottle {
  /** How long PINs are still refused; 0 when one may be tried now. */
  remainingMs(now: number): number;
  failures(): number;
  recordFailure(now: number): void;
  recordSuccess(): void;
}

export function pinThrottle(store: ThrottleStore): PinThrottle {
  // What this page counted, for a storage that refuses to keep it.
  let held = NONE;
  const read = (): ThrottleRecord => {
    const stored = readStored(store);
    return held.failures > stored.failures ? held : stored;
  };
  return {
    // A clock set back never makes the wait longer than its step.
    remainingMs: (now) => {
      const { failures, lastFailureAt } = read();
      const delay = delayAfter(failures);
      return Math.max(0, Math.min(delay, lastFailureAt + delay - now));
    },
    failures: () => read().failures,
    recordFailure: (now) => {
      held = { failures: read().failures + 1, lastFailureAt: now };
      try {
        store.setItem(THROTTLE_STORAGE_KEY, JSON.stringify(held));
      } catch {
        // Storage full or refused: the count then lasts as long as this page.
      }
    },
    recordSuccess: () => {
      held = NONE;
      try {
        store.removeItem(THROTTLE_STORAGE_KEY);
      } catch {
        // Nothing kept, nothing to clear.
      }
    },
  };
}

/** The lock's throttle over the page's local storage, or one held in memory where there is none. */
export function defaultPinThrottle(): PinThrottle {
  try {
    if (typeof localStorage !== "undefined") return pinThrottle(localStorage);
  } catch {
    // Storage denied to this page.
  }
  const kept = new Map<string, string>();
  return pinThrottle({
    getItem: (key) => kept.get(key) ?? null,
    setItem: (key, value) => void kept.set(key, value),
    removeItem: (key) => void kept.delete(key),
  });
}
