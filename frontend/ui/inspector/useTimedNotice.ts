// A notice that clears itself: showing one replaces the previous one, and each
// notice's timer clears only a notice equal to its own, so a newer different
// notice keeps its full time.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

export function useTimedNotice(lifetimeMs: number): [string | null, (notice: string) => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const show = useCallback(
    (next: string) => {
      setNotice(next);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setNotice((showing) => (showing === next ? null : showing));
      }, lifetimeMs);
      timers.current.add(timer);
    },
    [lifetimeMs],
  );

  return [notice, show];
}
