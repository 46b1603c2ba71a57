// The same functions for a component's whole life, each calling what the
// latest render handed in: children drawn again only when their props change
// are not drawn again because their parent made its handlers anew.
import { useRef, useState } from "preact/hooks";

type Handlers = Record<string, (...args: never[]) => unknown>;

export function useStableHandlers<H extends Handlers>(current: H): H {
  const latest = useRef(current);
  latest.current = current;
  const [stable] = useState(() => {
    const made: Partial<H> = {};
    for (const name of Object.keys(current) as (keyof H)[]) {
      made[name] = ((...args: never[]) => latest.current[name]!(...args)) as H[keyof H];
    }
    return made as H;
  });
  return stable;
}
