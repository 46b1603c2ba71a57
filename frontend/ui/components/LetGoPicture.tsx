// A picture that lets go of what the engine decoded for it as soon as it
// leaves the page. The engine keeps a removed picture element's image (every
// frame of an animation it has played included) until the script's collector
// takes the element, and the collector, which does not see what the image
// holds, is in no hurry: each full view of an animation, once closed, kept
// some 150 MB until then.
import type { CSSProperties, JSX, TargetedEvent } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

export interface LetGoPictureProps {
  src: string;
  alt: string;
  class?: string;
  style?: CSSProperties;
  decoding?: "async" | "sync" | "auto";
  onLoad?: (event: TargetedEvent<HTMLImageElement, Event>) => void;
}

export function LetGoPicture(props: LetGoPictureProps): JSX.Element {
  const element = useRef<HTMLImageElement>(null);
  useLayoutEffect(() => {
    const picture = element.current;
    return () => picture?.removeAttribute("src");
  }, []);
  return <img {...props} ref={element} />;
}
