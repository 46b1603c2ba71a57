// Binds a row virtualizer to a Preact component: one instance for the
// component's life, new options on every render, a render whenever the rows
// to draw or their places change, and the place in the list kept when the
// list's box changes size.
import { useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type VirtualizerOptions,
} from "@tanstack/virtual-core";
import { ResizePlace } from "./resizePlace";

export type RowOptions = Omit<
  VirtualizerOptions<HTMLElement, HTMLElement>,
  "observeElementRect" | "observeElementOffset" | "scrollToFn" | "onChange"
>;

export interface RowHooks {
  /** Sees the rows still attached to their scroll element. */
  beforeUnmount?: (rows: Virtualizer<HTMLElement, HTMLElement>) => void;
  /** A scroll the list's owner asked for is under way: it keeps its own target through a resize. */
  scrolling?: () => boolean;
  /** The list's owner holds it at its end: a resize keeps the end whatever the row layout counts. */
  heldAtEnd?: () => boolean;
}

type Rows = Virtualizer<HTMLElement, HTMLElement>;

/**
 * What a list may draw from its rows: the total size, and each drawn row's
 * key, index and start (a list that draws more from them is not drawn again
 * when only that changes). Plain values, since the row layout reuses its records.
 */
function drawingOf(rows: Rows): (number | bigint | string)[] {
  const drawing: (number | bigint | string)[] = [rows.getTotalSize()];
  for (const item of rows.getVirtualItems()) drawing.push(item.key, item.index, item.start);
  return drawing;
}

function sameDrawing(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

export function useVirtualRows(options: RowOptions, hooks: RowHooks = {}): Rows {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // The row layout tells of every scroll, of a scroll starting and ending, and
  // of every measurement; most change nothing the list draws (a smooth scroll
  // to a new message within the rows already drawn): those draw nothing.
  const drawn = useRef<readonly unknown[]>([]);
  const resolved: VirtualizerOptions<HTMLElement, HTMLElement> = {
    observeElementRect,
    observeElementOffset,
    scrollToFn: elementScroll,
    ...options,
    onChange: (changed) => {
      if (!sameDrawing(drawingOf(changed), drawn.current)) redraw(0);
    },
  };
  const [rows] = useState(() => new Virtualizer(resolved));
  rows.setOptions(resolved);
  drawn.current = drawingOf(rows);
  const latest = useRef(hooks);
  latest.current = hooks;
  const [place] = useState(() => new ResizePlace(
      rows,
      () => latest.current.scrolling?.() ?? false,
      () => latest.current.heldAtEnd?.() ?? false,
    ));
  // Before the virtualizer's own observers are made (see ResizePlace.watch).
  useLayoutEffect(() => {
    const element = rows.options.getScrollElement();
    return element ? place.watch(element) : undefined;
  }, [rows]);
  useLayoutEffect(() => {
    const detach = rows._didMount();
    return () => {
      latest.current.beforeUnmount?.(rows);
      detach();
    };
  }, [rows]);
  useLayoutEffect(() => {
    rows._willUpdate();
    place.drawn();
  });
  return rows;
}
