// How often each component (by its function's name) ran its render since the
// count started. Preact calls its render hook (`__r`, the mangled name its own
// hooks use too) right before a component renders, and not when it kept its
// last output because its props had not changed.
import { options, type VNode } from "preact";

type RenderHook = { __r?: (vnode: VNode) => void };

export interface RenderCounts {
  of(name: string): number;
  clear(): void;
  stop(): void;
}

export function countRenders(): RenderCounts {
  const hooks = options as RenderHook;
  const previous = hooks.__r;
  const counts = new Map<string, number>();
  hooks.__r = (vnode) => {
    previous?.(vnode);
    const name = typeof vnode.type === "function" ? vnode.type.name : "";
    counts.set(name, (counts.get(name) ?? 0) + 1);
  };
  return {
    of: (name) => counts.get(name) ?? 0,
    clear: () => counts.clear(),
    stop: () => {
      hooks.__r = previous;
    },
  };
}
