// Binds a row virtualizer to a Preact component: one instance for the
// component's life, new options on every render, and a render whenever the
// visible range or the measured sizes change.
import { useLayoutEffect, useReducer, useRef, useState } from "preact/hooks";
import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type VirtualizerOptions,
} from "@tanstack/virtual-core";

export type RowOptions = Omit<
  VirtualizerOptions<HTMLElement, HTMLElement>,
  "observeElementRect" | "observeElementOffset" | "scrollToFn" | "onChange"
>;

/** `beforeUnmount` sees the rows still attached to their scroll element. */
export function useVirtualRows(
  options: RowOptions,
  beforeUnmount?: (rows: Virtualizer<HTMLElement, HTMLElement>) => void,
): Virtualizer<HTMLElement, HTMLElement> {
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
  const leaving = useRef(beforeUnmount);
  leaving.current = beforeUnmount;
  useLayoutEffect(() => {
    const detach = rows._didMount();
    return () => {
      leaving.current?.(rows);
      detach();
    };
  }, [rows]);
  useLayoutEffect(() => rows._willUpdate());
  return rows;
}
