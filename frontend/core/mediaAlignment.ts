// Order-preserving alignment of history rows with local media messages: as many
// pairs as possible, then the smallest summed time distance. A pairing that not
// every best alignment agrees on is left out rather than guessed.

export const MEDIA_MATCH_WINDOW_MS = 30_000;

export interface TimedItem {
  time: number;
}

interface AlignState {
  count: number;
  distance: number;
  // pairs[row] = local index, or -1; shared between states until changed.
  pairs: Int32Array | null;
}

const EMPTY: AlignState = { count: 0, distance: 0, pairs: null };

function withPair(
  base: AlignState,
  rows: number,
  row: number,
  local: number,
  distance: number,
): AlignState {
  const pairs = base.pairs ? base.pairs.slice() : new Int32Array(rows).fill(-1);
  pairs[row] = local;
  return { count: base.count + 1, distance: base.distance + distance, pairs };
}

function intersect(a: Int32Array | null, b: Int32Array | null): Int32Array | null {
  if (a === b) return a;
  if (!a || !b) return null;
  let out: Int32Array | null = null;
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i] && a[i] !== -1) {
      out ??= a.slice();
      out[i] = -1;
    }
  }
  return out ?? a;
}

function better(a: AlignState, b: AlignState): number {
  if (a.count !== b.count) return a.count > b.count ? 1 : -1;
  if (a.distance !== b.distance) return a.distance < b.distance ? 1 : -1;
  return 0;
}

export function alignMediaMessages(
  rows: readonly TimedItem[],
  locals: readonly TimedItem[],
  compatible: (row: number, local: number) => boolean,
): Map<number, number> {
  const result = new Map<number, number>();
  if (rows.length === 0 || locals.length === 0) return result;

  // A local message that no row can reach never changes any state: drop it
  // before the table so a long conversation costs only what is near the page.
  const reachable: number[] = [];
  for (let j = 0; j < locals.length; j++) {
    const time = locals[j]!.time;
    if (rows.some((row) => Math.abs(row.time - time) <= MEDIA_MATCH_WINDOW_MS)) {
      reachable.push(j);
    }
  }
  const width = reachable.length;
  if (width === 0) return result;

  let next: AlignState[] = new Array<AlignState>(width + 1).fill(EMPTY);
  for (let i = rows.length - 1; i >= 0; i--) {
    const current: AlignState[] = new Array<AlignState>(width + 1);
    current[width] = EMPTY;
    const rowTime = rows[i]!.time;
    for (let k = width - 1; k >= 0; k--) {
      const local = reachable[k]!;
      const candidates: AlignState[] = [next[k]!, current[k + 1]!];
      const distance = Math.abs(rowTime - locals[local]!.time);
      if (distance <= MEDIA_MATCH_WINDOW_MS && compatible(i, local)) {
        candidates.push(withPair(next[k + 1]!, rows.length, i, local, distance));
      }
      let best = candidates[0]!;
      for (const candidate of candidates.slice(1)) {
        if (better(candidate, best) > 0) best = candidate;
      }
      let pairs: Int32Array | null | undefined;
      for (const candidate of candidates) {
        if (better(candidate, best) !== 0) continue;
        pairs = pairs === undefined ? candidate.pairs : intersect(pairs, candidate.pairs);
      }
      current[k] =
        pairs === best.pairs ? best : { count: best.count, distance: best.distance, pairs: pairs ?? null };
    }
    next = current;
  }

  const pairs = next[0]!.pairs;
  if (pairs) {
    pairs.forEach((local, row) => {
      if (local >= 0) result.set(row, local);
    });
  }
  return result;
}
