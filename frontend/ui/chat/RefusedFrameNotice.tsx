// A message of the agent's was refused unread for its size, so the
// conversation lacks it: said until the person has read it.
import type { JSX } from "preact";
import { REFUSED_FRAME_SENTENCE } from "../failureSentences";

export function RefusedFrameNotice({ onDismiss }: { onDismiss: () => void }): JSX.Element {
  return (
    <div class="zun-ps-alert is-error zun-offline-notice" role="status">
      <div>{REFUSED_FRAME_SENTENCE}</div>
      <button type="button" class="zun-ps-btn" onClick={onDismiss}>
        Понятно
      </button>
    </div>
  );
}
