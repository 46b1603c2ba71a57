// Pairing by the eight-symbol code the phone or the host's control script shows.
import { useState } from "preact/hooks";
import { parseTransferCode, type PairingTarget } from "../../core";
import { RELAY_CHOICES } from "../../core/catalogues";
import { formatTransferCode } from "../inputFormat";
import { failureText } from "./failureText";
import { Icon, Spinner } from "./icons";
import { FailureAlert, MONOSPACE } from "./widgets";
import { relayChoice, type RelayChoiceId } from "./relays";

type RelayPick = RelayChoiceId | "custom";

const CODE_REFUSED = "Неверный 8-значный код переноса";
const RELAY_PICKS: readonly { id: RelayPick; label: string }[] = [
  ...RELAY_CHOICES.map((choice) => ({ id: choice.id, label: choice.label })),
  { id: "custom", label: "Свой URL" },
];

/** Kept by the dialog, so the inputs survive a visit to another tab. */
export function useTransferCode(onPairedTarget: (target: PairingTarget) => Promise<unknown>) {
  const [code, setCode] = useState("");
  const [relayPick, setRelayPick] = useState<RelayPick>("ru");
  const [customRelay, setCustomRelay] = useState("wss://");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setError(null);
    try {
      const relays = relayPick === "custom" ? [customRelay.trim()] : [relayChoice(relayPick).url];
      const target = parseTransferCode(code, relays);
      setBusy(true);
      await onPairedTarget(target);
    } catch (failure) {
      setError(failureText(failure, CODE_REFUSED));
    } finally {
      setBusy(false);
    }
  };

  const typeCode = (typed: string) => {
    setCode(formatTransferCode(typed));
    setError(null);
  };
  return { code, typeCode, relayPick, setRelayPick, customRelay, setCustomRelay, error, busy, submit };
}

export type TransferCodeForm = ReturnType<typeof useTransferCode>;

export function TransferCodeTab({ form }: { form: TransferCodeForm }) {
  const { code, relayPick, customRelay, error, busy } = form;
  return (
    // Our own checks explain a bad relay address; the browser's URL check would only block the submit.
    <form onSubmit={form.submit} noValidate>
      <h3 class="zun-ps-section-title">8-значный код переноса</h3>
      <p class="zun-ps-muted">
        Сгенерируйте временный код в Zun на телефоне или командой <code>zunctl.py ticket</code> и введите его ниже.
      </p>
      <div class="zun-ps-field">
        <label for="zun-transfer-code-input">Код переноса (XXXX-XXXX)</label>
        <input
          id="zun-transfer-code-input"
          class="zun-ps-input zun-pairing-code-input"
          placeholder="ABCD-2345"
          maxLength={9}
          autoComplete="off"
          spellcheck={false}
          value={code}
          onInput={(event) => {
            // Keep the field in step even when formatting leaves the stored text unchanged.
            event.currentTarget.value = formatTransferCode(event.currentTarget.value);
            form.typeCode(event.currentTarget.value);
          }}
        />
      </div>
      <div class="zun-ps-field">
        <span>Сервер релея</span>
        <div class="zun-ps-segmented" role="group" aria-label="Сервер релея">
          {RELAY_PICKS.map((pick) => (
            <button
              type="button"
              key={pick.id}
              class={`zun-ps-seg-btn${pick.id === relayPick ? " is-active" : ""}`}
              aria-pressed={pick.id === relayPick}
              onClick={() => form.setRelayPick(pick.id)}
            >
              {pick.label}
            </button>
          ))}
        </div>
      </div>
      {relayPick === "custom" && (
        <div class="zun-ps-field">
          <label for="zun-custom-relay-url">Адрес WebSocket-релея</label>
          <input
            id="zun-custom-relay-url"
            class="zun-ps-input"
            type="url"
            style={MONOSPACE}
            placeholder="wss://relay.example.org/ws"
            value={customRelay}
            onInput={(event) => form.setCustomRelay(event.currentTarget.value)}
          />
        </div>
      )}
      {error && <FailureAlert text={error} />}
      <p class="zun-ps-muted">
        <Icon name="lock" />
        Конечное E2EE-шифрование X25519 + AES-GCM
      </p>
      <button type="submit" class="zun-ps-btn" disabled={busy || code.replace("-", "").length < 8}>
        {busy && <Spinner />}
        Подключиться
      </button>
    </form>
  );
}
