// A row of tabs is one stop for Tab: only the chosen tab takes it, and the
// arrows, Home and End move among the tabs and choose as they go. A person
// who tabs past the row reaches what the chosen tab shows at once.
import type { TargetedKeyboardEvent } from "preact";

const STEPS: Readonly<Record<string, (at: number, count: number) => number>> = {
  ArrowRight: (at, count) => (at + 1) % count,
  ArrowDown: (at, count) => (at + 1) % count,
  ArrowLeft: (at, count) => (at - 1 + count) % count,
  ArrowUp: (at, count) => (at - 1 + count) % count,
  Home: () => 0,
  End: (_at, count) => count - 1,
};

/** The tab index of a tab: only the chosen one is a Tab stop. */
export function tabStopOf(chosen: boolean): number {
  return chosen ? 0 : -1;
}

/** Moves to the tab the key names among `count`, choosing it by `choose(index)`, and puts the keyboard on it. */
export function onTabListKey(event: TargetedKeyboardEvent<HTMLElement>, chosenAt: number, count: number, choose: (index: number) => void): void {
  const step = STEPS[event.key];
  if (!step || count === 0 || event.ctrlKey || event.altKey || event.metaKey) return;
  event.preventDefault();
  const next = step(Math.max(0, chosenAt), count);
  choose(next);
  const list = event.currentTarget;
  // Drawn anew by the choice: the tab is found again once the list shows it chosen.
  setTimeout(() => list.querySelectorAll<HTMLElement>("[role='tab']")[next]?.focus(), 0);
}
