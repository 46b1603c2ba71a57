// A window too narrow for the inspector beside the chat lays it over the
// chat; the style sheet stops it above the composer, whose height changes as
// the person types, so the composer and its send button stay in reach. The
// height is kept on the workspace as the "--zun-composer-height" property.
import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";

export function useComposerHeight(shell: RefObject<HTMLElement | null>): void {
  const watched = useRef<Element | null>(null);
  const observer = useRef<ResizeObserver | null>(null);

  // The composer comes and goes with the chat; every render looks again.
  useEffect(() => {
    const root = shell.current;
    if (!root || typeof ResizeObserver === "undefined") return;
    const wrap = root.querySelector(".zun-composer-wrap");
    if (wrap === watched.current) return;
    observer.current?.disconnect();
    watched.current = wrap;
    if (!wrap) {
      root.style.removeProperty("--zun-composer-height");
      return;
    }
    const measure = (): void => root.style.setProperty("--zun-composer-height", `${Math.ceil(wrap.getBoundingClientRect().height)}px`);
    observer.current = new ResizeObserver(measure);
    observer.current.observe(wrap);
    measure();
  });

  useEffect(() => () => observer.current?.disconnect(), []);
}
