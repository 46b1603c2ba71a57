// The newest page of the conversation shown: asked for after every welcome
// and session change, and asked for again, with growing pauses, when it is
// refused (an error naming the request) or does not come in time. What the
// conversation already shows stays until a page replaces it; meanwhile the
// view state says why the page is missing.

import type { AgentSlot, PoolState, ScheduleTimer } from "./poolTypes";

export const CURRENT_HISTORY = "__current__";
/** A newest page not come by then counts as refused, and is asked for again. */
export const CURRENT_PAGE_DEADLINE_MS = 20_000;
const RETRY_BASE_MS = 1_000;
const RETRY_MAX_MS = 30_000;

export const scheduleWithTimeout: ScheduleTimer = (run, ms) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

/** The pool's side of a slot's page request: its id, its timer, and how many tries failed in a row. */
interface PageWait {
  req: string | null;
  failures: number;
  cancel: (() => void) | null;
}

const waits = new WeakMap<AgentSlot, PageWait>();

function waitOf(slot: AgentSlot): PageWait {
  let wait = waits.get(slot);
  if (!wait) {
    wait = { req: null, failures: 0, cancel: null };
    waits.set(slot, wait);
  }
  return wait;
}

function stopTimer(wait: PageWait): void {
  wait.cancel?.();
  wait.cancel = null;
}

/** The pool's clock and timer, and its notification. */
export type HistoryPool = Pick<PoolState, "now" | "notify" | "slots"> & { schedule: ScheduleTimer };

/**
 * Records the request and asks for the page. A connection that cannot take
 * the request leaves it recorded: the next welcome asks.
 */
export function askCurrentHistory(pool: HistoryPool, slot: AgentSlot): void {
  slot.state.requestedHistory.set(CURRENT_HISTORY, "current");
  const wait = waitOf(slot);
  stopTimer(wait);
  let req: unknown;
  try {
    req = slot.socket.requestHistory();
  } catch {
    wait.req = null;
    return;
  }
  wait.req = typeof req === "string" ? req : null;
  wait.cancel = pool.schedule(() => historyRefused(pool, slot, "timeout"), CURRENT_PAGE_DEADLINE_MS);
}

/** The page came: the failure, its count and its timer go. */
export function historyAnswered(slot: AgentSlot): void {
  const wait = waitOf(slot);
  stopTimer(wait);
  wait.req = null;
  wait.failures = 0;
  slot.state.historyFailure = null;
}

/** An agent error that names the page's request; false for any other. */
export function refusesCurrentHistory(slot: AgentSlot, req: unknown): boolean {
  const wait = waits.get(slot);
  return wait !== undefined && wait.req !== null && typeof req === "string" && req === wait.req;
}

/** The page was refused or is late: say so, and ask again after a pause that grows with each failure. */
export function historyRefused(pool: HistoryPool, slot: AgentSlot, reason: string): void {
  const wait = waitOf(slot);
  stopTimer(wait);
  wait.req = null;
  wait.failures += 1;
  const delay = Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** (wait.failures - 1));
  slot.state.historyFailure = { reason, retryAt: pool.now() + delay };
  wait.cancel = pool.schedule(() => {
    wait.cancel = null;
    retryCurrentHistory(pool, slot);
  }, delay);
  pool.notify();
}

/** Asks again now, if the page is still wanted and the agent can be asked. */
export function retryCurrentHistory(pool: HistoryPool, slot: AgentSlot): boolean {
  if (pool.slots.get(slot.deviceId) !== slot) return false;
  if (!slot.state.requestedHistory.has(CURRENT_HISTORY) || slot.state.connection !== "connected") return false;
  askCurrentHistory(pool, slot);
  pool.notify();
  return true;
}

/**
 * The link went or the conversation changed: the request in flight is void
 * (the next welcome or change asks anew), and the pauses start over.
 */
export function forgetCurrentHistoryWait(slot: AgentSlot): void {
  const wait = waits.get(slot);
  if (!wait) return;
  stopTimer(wait);
  wait.req = null;
  wait.failures = 0;
}
