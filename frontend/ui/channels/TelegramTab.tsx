// Sign-in of a Telegram user account: a one-time login link and its QR code,
// then the cloud password when the account has two-step verification.
import { useId, useState } from "preact/hooks";
import { QrCodeView } from "../components/QrCodeView";
import { isTelegramLoginLink } from "../inputFormat";
import type { ChannelAccount } from "../snapshot";
import type { ChannelsDrawerActions } from "./channelActions";
import { openTelegramLink, TELEGRAM_OPEN_FAILED } from "./openTelegramLink";
import { Field, handOver, MONOSPACE, PasswordInput, StatusBadge } from "./widgets";

export const TELEGRAM_2FA_NOTICE =
  "На аккаунте включена двухэтапная аутентификация Telegram (облачный пароль). Введите пароль 2FA для завершения входа.";

const TELEGRAM_SCAN_HINT =
  "Откройте Telegram на телефоне → Настройки → Устройства → Подключить устройство и отсканируйте код, либо нажмите кнопку «Открыть в Telegram Desktop».";

export interface TelegramTabState {
  password: string;
  passwordVisible: boolean;
  submitting: boolean;
  error: string;
  setPassword(value: string): void;
  togglePassword(): void;
  submit(accountId: string, onSubmit: ChannelsDrawerActions["onSubmitTelegram2fa"]): Promise<void>;
  openLink(link: string): Promise<void>;
  forgetPassword(): void;
}

export function useTelegramTab(): TelegramTabState {
  const [password, setPassword] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState("");
  return {
    password,
    passwordVisible,
    submitting,
    error,
    setPassword,
    togglePassword: () => setPasswordVisible((visible) => !visible),
    submit: async (accountId, onSubmit) => {
      if (submitting || password.trim() === "") return;
      setError("");
      setSubmitting(true);
      const failed = await handOver(() => onSubmit(accountId, password));
      setSubmitting(false);
      // A password that did not leave stays in the field for another try.
      if (failed !== undefined) setError(failed);
      else setPassword("");
    },
    openLink: async (link) => {
      setError("");
      if (!(await openTelegramLink(link))) setError(TELEGRAM_OPEN_FAILED);
    },
    forgetPassword: () => {
      setPassword("");
      setPasswordVisible(false);
    },
  };
}

/** The login link to open: the account's link when it is one, else its QR text when that is one. */
export function telegramLoginLink(account: ChannelAccount | undefined): string | undefined {
  if (isTelegramLoginLink(account?.deepLink)) return account!.deepLink;
  if (isTelegramLoginLink(account?.qrText)) return account!.qrText;
  return undefined;
}

export interface TelegramTabProps {
  state: TelegramTabState;
  account: ChannelAccount | undefined;
  actions: Pick<ChannelsDrawerActions, "onRemoveAccount" | "onStartTelegramLogin" | "onSubmitTelegram2fa">;
  fireAndForget(run: () => void | Promise<void>): void;
}

export function TelegramTab({ state, account, actions, fireAndForget }: TelegramTabProps) {
  return (
    <section class="zun-ps-card">
      <div class="zun-ps-card-row">
        <div>
          <h3 class="zun-ps-section-title">Telegram (пользовательский аккаунт)</h3>
          <p class="zun-ps-muted">{account?.detail || "Вход через Telegram Desktop в 1 клик или QR-код"}</p>
        </div>
        <StatusBadge status={account?.status} />
      </div>
      {state.error ? (
        <div class="zun-ps-alert is-error" role="alert">
          {state.error}
        </div>
      ) : null}
      {account?.status === "connected" ? (
        <>
          <p>
            Аккаунт <strong>{account.label}</strong> активен.
          </p>
          <button type="button" class="zun-ps-btn" onClick={() => fireAndForget(() => actions.onRemoveAccount(account.id))}>
            Отключить Telegram
          </button>
        </>
      ) : account?.status === "pending_2fa" ? (
        <CloudPassword state={state} accountId={account.id} onSubmit={actions.onSubmitTelegram2fa} />
      ) : (
        <LoginCode state={state} account={account} onStart={() => fireAndForget(actions.onStartTelegramLogin)} />
      )}
    </section>
  );
}

function CloudPassword(props: { state: TelegramTabState; accountId: string; onSubmit: ChannelsDrawerActions["onSubmitTelegram2fa"] }) {
  const { state } = props;
  const id = useId();
  return (
    <>
      <div class="zun-ps-alert">{TELEGRAM_2FA_NOTICE}</div>
      <Field id={id} label="Облачный пароль 2FA">
        <PasswordInput
          id={id}
          value={state.password}
          onValue={state.setPassword}
          visible={state.passwordVisible}
          onToggleVisible={state.togglePassword}
          placeholder="Введите облачный пароль Telegram"
          autoComplete="current-password"
          focusOnShow
        />
      </Field>
      <button
        type="button"
        class="zun-ps-btn"
        disabled={state.submitting || state.password.trim() === ""}
        onClick={() => void state.submit(props.accountId, props.onSubmit)}
      >
        Подтвердить 2FA
      </button>
    </>
  );
}

function LoginCode({ state, account, onStart }: { state: TelegramTabState; account: ChannelAccount | undefined; onStart(): void }) {
  const link = telegramLoginLink(account);
  const code = account?.qrText || link;
  return (
    <>
      {link ? (
        <button type="button" class="zun-ps-btn" onClick={() => void state.openLink(link)}>
          Открыть в Telegram Desktop
        </button>
      ) : null}
      {code ? (
        <div>
          <div class="zun-qr-wrap">
            <QrCodeView value={code} size={210} level="M" ariaLabel="QR-код для входа в Telegram" />
          </div>
          <p class="zun-ps-muted">{TELEGRAM_SCAN_HINT}</p>
        </div>
      ) : (
        <p class="zun-ps-muted">
          {"Нажмите «Начать вход в Telegram», чтобы получить одноразовую ссылку "}
          <code style={MONOSPACE}>tg://login?token=...</code>
          {" и QR-код."}
        </p>
      )}
      <button type="button" class="zun-ps-btn" onClick={onStart}>
        {code ? "Обновить QR / ссылку" : "Начать вход в Telegram"}
      </button>
    </>
  );
}
