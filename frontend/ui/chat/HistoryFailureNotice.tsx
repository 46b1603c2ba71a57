// The conversation's history did not come: why, and a way to ask again now
// (it is asked for again by itself meanwhile). What the conversation already
// shows stays under it.
import type { JSX } from "preact";

export interface HistoryFailureView {
  sentence: string;
  onRetry: () => void;
}

export function HistoryFailureNotice({ failure }: { failure: HistoryFailureView }): JSX.Element {
  return (
    <div class="zun-ps-alert is-error zun-offline-notice" role="status">
      <div>{failure.sentence}</div>
      <button type="button" class="zun-ps-btn tone-accent" onClick={failure.onRetry}>
        Повторить
      </button>
    </div>
  );
}
