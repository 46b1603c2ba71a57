// Pieces of one control's text drawn side by side are read one after another
// with a pause between them, not run together into one word.
import type { ComponentChildren, JSX } from "preact";
import { VISUALLY_HIDDEN } from "./visuallyHidden";

/** A pause heard between two drawn pieces; nothing is drawn. */
export function SpokenPause(): JSX.Element {
  return <span style={VISUALLY_HIDDEN}>, </span>;
}

/** The pieces that are there, with a heard pause between each two. */
export function SpokenPieces({ children }: { children: ComponentChildren[] }): JSX.Element {
  const present = children.filter((child) => child !== null && child !== undefined && child !== false && child !== "");
  return (
    <>
      {present.map((child, index) => (
        <>
          {index > 0 && <SpokenPause />}
          {child}
        </>
      ))}
    </>
  );
}
