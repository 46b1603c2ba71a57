// A value that changes many times a second (a call's levels arrive about 21
// times a second) shown at most once per period: each change shown is a
// repaint, and a figure that changes faster than a person reads is noise.
import { useEffect, useRef, useState } from "preact/hooks";

/**
 * The value as last shown. A change is shown at once when the period since the
 * last shown one has passed; otherwise the latest value is shown when it ends.
 */
export function useSampledValue<T>(value: T, periodMs: number): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  const shownAt = useRef(Number.NEGATIVE_INFINITY);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  latest.current = value;

  useEffect(() => {
    if (Object.is(value, shown) || pending.current !== null) return;
    const show = (): void => {
      pending.current = null;
      shownAt.current = Date.now();
      setShown(() => latest.current);
    };
    const wait = shownAt.current + periodMs - Date.now();
    if (wait <= 0) show();
    else pending.current = setTimeout(show, wait);
  }, [value, shown, periodMs]);

  useEffect(
    () => () => {
      if (pending.current !== null) clearTimeout(pending.current);
    },
    [],
  );
  return shown;
}
