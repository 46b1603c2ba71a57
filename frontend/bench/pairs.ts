// Two contenders timed in turns, A B A B …: each pair gives a ratio, and the
// median ratio with its smallest and largest value is what is quoted, so slow
// drift of a shared machine lands on both sides alike.

export interface PairedFigures {
  /** Median time of one call, in microseconds. */
  oursUs: number;
  floorUs: number;
  ratio: number;
  smallest: number;
  largest: number;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

function microsecondsPerCall(run: () => void, calls: number): number {
  const start = performance.now();
  for (let i = 0; i < calls; i++) run();
  return ((performance.now() - start) * 1000) / calls;
}

export function timePairs(ours: () => void, floor: () => void, pairs = 15, calls = 2000): PairedFigures {
  microsecondsPerCall(ours, calls);
  microsecondsPerCall(floor, calls);
  const oursUs: number[] = [];
  const floorUs: number[] = [];
  for (let pair = 0; pair < pairs; pair++) {
    oursUs.push(microsecondsPerCall(ours, calls));
    floorUs.push(microsecondsPerCall(floor, calls));
  }
  const ratios = oursUs.map((us, i) => us / floorUs[i]!);
  return {
    oursUs: median(oursUs),
    floorUs: median(floorUs),
    ratio: median(ratios),
    smallest: Math.min(...ratios),
    largest: Math.max(...ratios),
  };
}

export function describePair(label: string, figures: PairedFigures): string {
  return (
    `[bench] ${label}: ours ${figures.oursUs.toFixed(2)} us, floor ${figures.floorUs.toFixed(2)} us, ` +
    `ratio ${figures.ratio.toFixed(2)} (${figures.smallest.toFixed(2)}-${figures.largest.toFixed(2)})`
  );
}
