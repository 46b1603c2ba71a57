// Binds a row virtualizer to a Preact component: one instance for the
// component's life, new options on every render, a render whenever the
// visible range or the measured sizes change, and the place in the list kept
// when the list's box changes size.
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
}

export function useVirtualRows(options: RowOptions, hooks: RowHooks = {}): Virtualizer<HTMLElement, HTMLElement> {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const resolved: VirtualizerOptions<HTMLElement, HTMLElement> = {
    observeElementRect,
    observeElementOffset,
    scrollToFn: elementScroll,
    ...options,
    onChange: () => redraw(0),
  };
  const [rows] = useState(() => new Virtualizer(resolved));
  rows.setOptions(resolved);
  const latest = useRef(hooks);
  latest.current = hooks;
  const [place] = useState(() => new ResizePlace(rows, () => latest.current.scrolling?.() ?? false));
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
