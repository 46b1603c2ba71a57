// Linking a WhatsApp account: by QR code, or by an 8-symbol pairing code for a phone number.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { QrCodeView } from "../components/QrCodeView";
import { copyToClipboard } from "../hostBridge";
import { formatWhatsAppCode, normalizePhone } from "../inputFormat";
import type { ChannelAccount } from "../snapshot";
import type { ChannelsDrawerActions } from "./channelActions";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { Field, handOver, MONOSPACE, StatusBadge } from "./widgets";

export type WhatsAppMethod = "qr" | "code8";

export const COPIED_MARK_MS = 1_800;

export interface WhatsAppTabState {
  method: WhatsAppMethod;
  phone: string;
  phoneError: string;
  requesting: boolean;
  copied: boolean;
  setMethod(method: WhatsAppMethod): void;
  editPhone(value: string): void;
  requestCode(onRequest: ChannelsDrawerActions["onRequestWhatsAppCode"]): Promise<void>;
  copy(code: string): Promise<void>;
}

/** Kept by the drawer, so the method follows a pairing code that arrives while another tab shows. */
export function useWhatsAppTab(pairingCode: string | undefined): WhatsAppTabState {
  const [method, setMethod] = useState<WhatsAppMethod>("qr");
  const [phone, setPhone] = useState("+7");
  const [phoneError, setPhoneError] = useState("");
  const [requesting, setRequesting] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    if (pairingCode) setMethod("code8");
  }, [pairingCode]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  return {
    method,
    phone,
    phoneError,
    requesting,
    copied,
    setMethod,
    editPhone: (value) => {
      setPhone(value);
      setPhoneError("");
    },
    requestCode: async (onRequest) => {
      if (requesting) return;
      const checked = normalizePhone(phone);
      if (!checked.valid) {
        setPhoneError(checked.error ?? "Некорректный номер телефона");
        return;
      }
      setRequesting(true);
      // Once handed over, the agent's next list shows the code or its error.
      const failed = await handOver(() => onRequest(checked.normalized));
      setRequesting(false);
      if (failed !== undefined) setPhoneError(failed);
    },
    copy: async (code) => {
      if (!(await copyToClipboard(code))) return;
      clearTimeout(copiedTimer.current);
      setCopied(true);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS);
    },
  };
}

export interface WhatsAppTabProps {
  state: WhatsAppTabState;
  account: ChannelAccount | undefined;
  actions: Pick<ChannelsDrawerActions, "onRemoveAccount" | "onStartWhatsAppQr" | "onRequestWhatsAppCode">;
  fireAndForget(run: () => void | Promise<void>): void;
}

const METHODS: readonly { id: WhatsAppMethod; label: string }[] = [
  { id: "qr", label: "QR-код" },
  { id: "code8", label: "8-значный код по номеру" },
];

export function WhatsAppTab({ state, account, actions, fireAndForget }: WhatsAppTabProps) {
  return (
    <section class="zun-ps-card">
      <div class="zun-ps-card-row">
        <div>
          <h3 class="zun-ps-section-title">WhatsApp</h3>
          <p class="zun-ps-muted">{account?.detail || "Подключение по QR-коду или 8-значному коду сопряжения"}</p>
        </div>
        <StatusBadge status={account?.status} />
      </div>
      {account?.status === "connected" ? (
        <>
          <p>
            Аккаунт <strong>{account.label}</strong> подключён.
          </p>
          <button type="button" class="zun-ps-btn" onClick={() => fireAndForget(() => actions.onRemoveAccount(account.id))}>
            Отключить WhatsApp
          </button>
        </>
      ) : (
        <>
          <ChoiceButtons
            role="tab"
            label="Способ входа в WhatsApp"
            options={METHODS}
            selected={state.method}
            onSelect={state.setMethod}
          />
          {state.method === "qr" ? (
            <QrMethod qrText={account?.qrText} onRequest={() => fireAndForget(actions.onStartWhatsAppQr)} />
          ) : (
            <CodeMethod state={state} pairingCode={account?.code8} onRequest={actions.onRequestWhatsAppCode} />
          )}
        </>
      )}
    </section>
  );
}

function QrMethod({ qrText, onRequest }: { qrText: string | undefined; onRequest(): void }) {
  return (
    <>
      {qrText ? (
        <div class="zun-qr-wrap">
          <QrCodeView value={qrText} size={210} level="L" ariaLabel="QR-код для входа в WhatsApp" />
        </div>
      ) : (
        <p class="zun-ps-muted">
          Нажмите «Запросить QR-код», затем в WhatsApp на телефоне откройте «Связанные устройства → Привязать устройство».
        </p>
      )}
      <button type="button" class="zun-ps-btn" onClick={onRequest}>
        {qrText ? "Обновить QR-код" : "Запросить QR-код"}
      </button>
    </>
  );
}

function CodeMethod(props: {
  state: WhatsAppTabState;
  pairingCode: string | undefined;
  onRequest: ChannelsDrawerActions["onRequestWhatsAppCode"];
}) {
  const { state } = props;
  const id = useId();
  const shown = props.pairingCode ? formatWhatsAppCode(props.pairingCode) : "";
  return (
    <>
      <Field id={id} label="Номер телефона WhatsApp" error={state.phoneError}>
        <input
          id={id}
          class="zun-ps-input"
          type="tel"
          autoComplete="tel"
          style={MONOSPACE}
          placeholder="+7 999 123-45-67"
          value={state.phone}
          onInput={(event) => state.editPhone(event.currentTarget.value)}
        />
      </Field>
      <button type="button" class="zun-ps-btn" disabled={state.requesting} onClick={() => void state.requestCode(props.onRequest)}>
        Получить 8-значный код
      </button>
      {shown ? (
        <>
          <div class="zun-wa-code-display" aria-label="Код сопряжения WhatsApp">
            {shown}
          </div>
          <p class="zun-ps-muted">Введите этот код в WhatsApp → Связанные устройства → Связать по номеру телефона</p>
          <button type="button" class="zun-ps-btn" onClick={() => void state.copy(shown)}>
            {state.copied ? "Скопировано" : "Копировать"}
          </button>
        </>
      ) : null}
    </>
  );
}
