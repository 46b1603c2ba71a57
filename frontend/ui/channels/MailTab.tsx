// The mailboxes of the agent, and the form that adds one.
import { useId, useState } from "preact/hooks";
import type { ChannelAccount } from "../snapshot";
import type { ChannelsDrawerActions } from "./channelActions";
import {
  EMPTY_MAIL_FORM,
  MAIL_PLACEHOLDERS,
  MAIL_PRESETS,
  mailPresetFor,
  QUICK_PRESET_DOMAINS,
  validateMailAccount,
  type MailAccountInput,
  type MailField,
  type MailFieldErrors,
  type MailPreset,
} from "./mailAccount";
import { Field, handOver, MONOSPACE, PasswordInput, StatusBadge } from "./widgets";

export const NO_MAILBOXES_TEXT =
  "Почтовые ящики ещё не подключены. Добавьте аккаунт IMAP/SMTP, чтобы агент мог читать письма, сохранять черновики и отправлять ответы по вашему подтверждению.";

export interface MailTabState {
  formVisible: boolean;
  form: MailAccountInput;
  errors: MailFieldErrors;
  saving: boolean;
  success: string;
  /** Why the last save could not be handed to the agent. */
  failure: string;
  passwordVisible: boolean;
  toggleForm(): void;
  edit(field: MailField, value: string): void;
  editEmail(value: string): void;
  applyPreset(preset: MailPreset): void;
  save(onAdd: ChannelsDrawerActions["onAddMailAccount"]): Promise<void>;
  togglePassword(): void;
  forgetPassword(): void;
}

function withoutErrors(errors: MailFieldErrors, fields: readonly MailField[]): MailFieldErrors {
  if (!fields.some((field) => errors[field] !== undefined)) return errors;
  const next = { ...errors };
  for (const field of fields) delete next[field];
  return next;
}

const isEmpty = (text: string) => text.trim() === "";

export function useMailTab(): MailTabState {
  const [formVisible, setFormVisible] = useState(false);
  const [form, setForm] = useState<MailAccountInput>(EMPTY_MAIL_FORM);
  const [errors, setErrors] = useState<MailFieldErrors>({});
  const [saving, setSaving] = useState(false);
  const [success, setSuccess] = useState("");
  const [failure, setFailure] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);

  const change = (update: Partial<MailAccountInput>) => {
    setForm((current) => ({ ...current, ...update }));
    setErrors((current) => withoutErrors(current, Object.keys(update) as MailField[]));
  };

  return {
    formVisible,
    form,
    errors,
    saving,
    success,
    failure,
    passwordVisible,
    toggleForm: () => setFormVisible((visible) => !visible),
    edit: (field, value) => change({ [field]: value }),
    editEmail: (email) => {
      // Only empty host fields follow the address: what the user typed stays.
      const preset = mailPresetFor(email);
      const update: Partial<MailAccountInput> = { email };
      if (preset && isEmpty(form.imapHost)) Object.assign(update, { imapHost: preset.imapHost, imapPort: String(preset.imapPort) });
      if (preset && isEmpty(form.smtpHost)) Object.assign(update, { smtpHost: preset.smtpHost, smtpPort: String(preset.smtpPort) });
      change(update);
    },
    applyPreset: (preset) =>
      change({
        imapHost: preset.imapHost,
        imapPort: String(preset.imapPort),
        smtpHost: preset.smtpHost,
        smtpPort: String(preset.smtpPort),
      }),
    save: async (onAdd) => {
      if (saving) return;
      setSuccess("");
      setFailure("");
      const checked = validateMailAccount(form);
      if (!checked.valid) {
        setErrors(checked.errors);
        return;
      }
      setErrors({});
      setSaving(true);
      const failed = await handOver(() => onAdd(checked.account));
      setSaving(false);
      if (failed !== undefined) {
        setFailure(failed);
        return;
      }
      setForm(EMPTY_MAIL_FORM);
      setFormVisible(false);
      setPasswordVisible(false);
      setSuccess(`Ящик ${checked.account.email} добавлен.`);
    },
    togglePassword: () => setPasswordVisible((visible) => !visible),
    forgetPassword: () => {
      setForm((current) => (current.appPassword === "" ? current : { ...current, appPassword: "" }));
      setPasswordVisible(false);
    },
  };
}

export interface MailTabProps {
  state: MailTabState;
  accounts: readonly ChannelAccount[];
  actions: Pick<ChannelsDrawerActions, "onAddMailAccount" | "onTestMailAccount" | "onRemoveAccount">;
  fireAndForget(run: () => void | Promise<void>): void;
}

export function MailTab({ state, accounts, actions, fireAndForget }: MailTabProps) {
  return (
    <div>
      <div class="zun-ps-card-row">
        <h3 class="zun-ps-section-title">Подключённые почтовые ящики</h3>
        <button type="button" class="zun-ps-btn" onClick={state.toggleForm}>
          {state.formVisible ? "Скрыть форму" : "Добавить ящик"}
        </button>
      </div>
      {state.success ? (
        <div class="zun-ps-alert is-ok" role="status">
          {state.success}
        </div>
      ) : null}
      {accounts.length === 0 ? (
        <div class="zun-ps-card">
          <p class="zun-ps-muted">{NO_MAILBOXES_TEXT}</p>
        </div>
      ) : (
        accounts.map((account) => (
          <div class="zun-ps-card" key={account.id}>
            <div class="zun-ps-card-row">
              <div>
                <strong>{account.label}</strong>
                {account.detail ? <div class="zun-ps-muted">{account.detail}</div> : null}
              </div>
              <StatusBadge status={account.status} />
            </div>
            <div class="zun-ps-card-row">
              <button type="button" class="zun-ps-btn" onClick={() => fireAndForget(() => actions.onTestMailAccount(account.id))}>
                Проверить связь
              </button>
              <button type="button" class="zun-ps-btn" onClick={() => fireAndForget(() => actions.onRemoveAccount(account.id))}>
                Удалить
              </button>
            </div>
          </div>
        ))
      )}
      {state.formVisible || accounts.length === 0 ? <MailForm state={state} onAdd={actions.onAddMailAccount} /> : null}
    </div>
  );
}

function MailForm({ state, onAdd }: { state: MailTabState; onAdd: ChannelsDrawerActions["onAddMailAccount"] }) {
  const id = useId();
  const { form, errors } = state;
  const text = (field: MailField) => ({
    id: `${id}-${field}`,
    class: "zun-ps-input",
    value: form[field],
    onInput: (event: { currentTarget: HTMLInputElement }) => state.edit(field, event.currentTarget.value),
  });
  return (
    <form
      class="zun-ps-card"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void state.save(onAdd);
      }}
    >
      <h3 class="zun-ps-section-title">Новый почтовый аккаунт (IMAP / SMTP)</h3>
      <div class="zun-ps-segmented">
        {QUICK_PRESET_DOMAINS.map((domain) => (
          <button type="button" class="zun-ps-seg-btn" key={domain} onClick={() => state.applyPreset(MAIL_PRESETS[domain]!)}>
            {domain.split(".")[0]}
          </button>
        ))}
      </div>
      <Field id={`${id}-email`} label="Email" error={errors.email}>
        <input
          {...text("email")}
          type="email"
          autoComplete="email"
          placeholder={MAIL_PLACEHOLDERS.email}
          onInput={(event) => state.editEmail(event.currentTarget.value)}
        />
      </Field>
      <Field id={`${id}-label`} label="Метка (необязательно)">
        <input {...text("label")} type="text" placeholder="Личная / Рабочая" />
      </Field>
      <div class="zun-ps-grid-2">
        <Field id={`${id}-imapHost`} label="IMAP хост" error={errors.imapHost}>
          <input {...text("imapHost")} type="text" style={MONOSPACE} spellcheck={false} placeholder={MAIL_PLACEHOLDERS.imapHost} />
        </Field>
        <Field id={`${id}-imapPort`} label="IMAP порт" error={errors.imapPort}>
          <input {...text("imapPort")} type="number" inputMode="numeric" placeholder="993" />
        </Field>
        <Field id={`${id}-smtpHost`} label="SMTP хост" error={errors.smtpHost}>
          <input {...text("smtpHost")} type="text" style={MONOSPACE} spellcheck={false} placeholder={MAIL_PLACEHOLDERS.smtpHost} />
        </Field>
        <Field id={`${id}-smtpPort`} label="SMTP порт" error={errors.smtpPort}>
          <input {...text("smtpPort")} type="number" inputMode="numeric" placeholder="465" />
        </Field>
      </div>
      <Field id={`${id}-appPassword`} label="Пароль приложения" error={errors.appPassword}>
        <PasswordInput
          id={`${id}-appPassword`}
          value={form.appPassword}
          onValue={(value) => state.edit("appPassword", value)}
          visible={state.passwordVisible}
          onToggleVisible={state.togglePassword}
          placeholder="••••••••••••"
          autoComplete="new-password"
        />
      </Field>
      {state.failure ? (
        <div class="zun-ps-alert is-error" role="alert">
          {state.failure}
        </div>
      ) : null}
      <button type="submit" class="zun-ps-btn" disabled={state.saving}>
        Сохранить ящик
      </button>
    </form>
  );
}
