// The overlay's push-to-talk button: the microphone is open while it is held.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { setPttThen } from "./engineControls";

export interface PttHoldButtonProps {
  pttHotkey: string;
  onPttChange: (held: boolean) => void;
}

export function PttHoldButton({ pttHotkey, onPttChange }: PttHoldButtonProps): JSX.Element {
  const [held, setHeld] = useState(false);
  const heldNow = useRef(false);
  const report = useRef(onPttChange);
  report.current = onPttChange;
  // Presses and releases reach the engine and the call strictly in order, so
  // a quick tap can never end with the microphone left open.
  const queue = useRef<Promise<void>>(Promise.resolve());

  const send = (active: boolean): void => {
    queue.current = queue.current
      .then(() => setPttThen(active, () => report.current(active)))
      .catch((error: unknown) => console.warn("[Zun] [voice] push-to-talk change failed:", error));
  };

  const change = (active: boolean): void => {
    if (heldNow.current === active) return;
    heldNow.current = active;
    setHeld(active);
    send(active);
  };

  // Leaving while held (the mode switched, the overlay minimised, the call
  // ended) must not leave the microphone open for the next press.
  useEffect(
    () => () => {
      if (!heldNow.current) return;
      heldNow.current = false;
      send(false);
    },
    [],
  );

  return (
    <button
      type="button"
      class={`zun-voice-ptt-hold${held ? " is-held" : ""}`}
      onMouseDown={() => change(true)}
      onMouseUp={() => change(false)}
      onMouseLeave={() => change(false)}
      onTouchStart={() => change(true)}
      onTouchEnd={(event) => {
        // No emulated mouse events after the touch: they would press again.
        if (event.cancelable) event.preventDefault();
        change(false);
      }}
    >
      {held ? "Говорите… (отпустите для отправки)" : "Удерживайте для речи (Push-to-Talk)"}{" "}
      <kbd class="zun-ql-kbd">{pttHotkey}</kbd>
    </button>
  );
}
