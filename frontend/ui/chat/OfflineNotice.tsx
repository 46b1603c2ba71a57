// Why the shown agent is offline when its connection was refused rather than
// lost, and the way back: pairing it again.
import type { JSX } from "preact";
import { OFFLINE_REASON_SENTENCES } from "../failureSentences";
import type { AgentOfflineReason } from "../snapshot";

export function offlineReasonText(reason: AgentOfflineReason): string {
  return OFFLINE_REASON_SENTENCES[reason];
}

export function OfflineNotice(props: { reason: AgentOfflineReason; onPairAgain: () => void }): JSX.Element {
  return (
    <div class="zun-ps-alert is-error zun-offline-notice" role="status">
      <div>{offlineReasonText(props.reason)}</div>
      <button type="button" class="zun-ps-btn tone-accent" onClick={props.onPairAgain}>
        Подключить снова
      </button>
    </div>
  );
}
