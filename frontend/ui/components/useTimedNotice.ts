// A one-line notice that clears itself. A newer notice replaces an older one;
// an older notice's timer then leaves the newer text alone.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

export function useTimedNotice(durationMs: number): [notice: string | null, show: (text: string) => void] {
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
    (text: string) => {
      setNotice(text);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setNotice((current) => (current === text ? null : current));
      }, durationMs);
      timers.current.add(timer);
    },
    [durationMs],
  );

  return [notice, show];
}
