// Why the shown agent is offline when its connection was refused rather than
// lost, and the way back: pairing it again.
import type { JSX } from "preact";
import type { AgentOfflineReason } from "../snapshot";

const SENTENCES: Readonly<Record<AgentOfflineReason, string>> = {
  refused:
    "Агент не принял это устройство. Отказ не подтверждён ключом агента, поэтому попытки подключиться продолжаются; если агент и правда забыл устройство, подключите его снова.",
  pairing_ended: "Агент завершил сопряжение с этим устройством. Чтобы продолжить, подключите его снова.",
};

export function offlineReasonText(reason: AgentOfflineReason): string {
  return SENTENCES[reason];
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
