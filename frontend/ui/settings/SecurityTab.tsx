// The PIN lock (switch, inactivity timer, lock now, PIN form) and the update
// check. The PIN itself lives only in the form's fields, which are emptied
// after a save and when the drawer closes; only its salted hash is stored.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { APP_LOCK_TIMEOUT_OPTIONS, APP_VERSION, UPDATE_MANIFEST_URL } from "../../core/catalogues";
import type { DesktopSettings } from "../desktopSettings";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { LineIcon } from "../components/LineIcon";
import { hashAppLockPin, keepPinDigits, PIN_MIN_DIGITS, PIN_PLACEHOLDER, validatePin, verifyAppLockPin } from "../lock";
import type { SettingsChange } from "./settingsChange";
import { Switch } from "./Switch";
import { checkForUpdates, type UpdateCheckResult } from "./updateCheck";

export const PIN_REQUIRED_FOR_LOCK = "Сначала задайте PIN-код ниже, чтобы включить AppLock";

export function storedPinHash(settings: DesktopSettings): string | undefined {
  const hash = settings.appLockPinHash;
  return typeof hash === "string" && hash.trim() !== "" ? hash : undefined;
}

export interface PinFormState {
  current: string;
  next: string;
  repeat: string;
  setField(field: "current" | "next" | "repeat", value: string): void;
  error: string;
  setError(text: string): void;
  success: string;
  saving: boolean;
  submit(settings: DesktopSettings, onUpdateSettings: SettingsChange): Promise<void>;
  forget(): void;
}

export function usePinForm(): PinFormState {
  const [fields, setFields] = useState({ current: "", next: "", repeat: "" });
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [saving, setSaving] = useState(false);
  const running = useRef(false);

  const submit = async (settings: DesktopSettings, onUpdateSettings: SettingsChange) => {
    if (running.current) return;
    running.current = true;
    setSaving(true);
    setError("");
    setSuccess("");
    const { current, next, repeat } = fields;
    const previousHash = storedPinHash(settings);
    try {
      if (previousHash !== undefined && !(await verifyAppLockPin(current, previousHash))) {
        setError("Текущий PIN-код введён неверно");
        return;
      }
      const check = validatePin(next);
      if (!check.ok) {
        setError(check.error || "Некорректный PIN-код");
        return;
      }
      if (repeat !== next) {
        setError("Новый PIN-код и подтверждение не совпадают");
        return;
      }
      let hash: string;
      try {
        hash = await hashAppLockPin(next);
      } catch (failure) {
        setError(failure instanceof Error && failure.message ? failure.message : "Не удалось сохранить PIN-код");
        return;
      }
      // Kept, so the person can try again without typing it anew.
      if (onUpdateSettings({ appLockPinHash: hash, appLockEnabled: true }) === false) {
        setError("Не удалось сохранить PIN-код");
        return;
      }
      // Saving a first PIN may lock the window and discard this form; emptying
      // a discarded form does no harm.
      setFields({ current: "", next: "", repeat: "" });
      setSuccess(previousHash !== undefined ? "PIN-код успешно обновлён." : "PIN-код установлен и AppLock включён.");
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  return {
    ...fields,
    setField: (field, value) => setFields((now) => ({ ...now, [field]: value })),
    error,
    setError,
    success,
    saving,
    submit,
    forget: () => setFields({ current: "", next: "", repeat: "" }),
  };
}

export interface UpdateCheckState {
  checking: boolean;
  result: UpdateCheckResult | null;
  run(): Promise<void>;
}

export function useUpdateCheck(): UpdateCheckState {
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const running = useRef(false);
  const run = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    setResult(null);
    try {
      setResult(await checkForUpdates());
    } finally {
      running.current = false;
      setChecking(false);
    }
  }, []);
  // The same record while nothing changed: the settings drawer is not drawn again for nothing.
  return useMemo(() => ({ checking, result, run }), [checking, result, run]);
}

/** With automatic checks on, one check when the window starts; its result shows as a manual one's does. */
export function useStartupUpdateCheck(enabled: boolean, update: UpdateCheckState): void {
  useEffect(() => {
    if (enabled) void update.run();
  }, []);
}

interface PinFieldProps {
  id: string;
  label: string;
  value: string;
  onValue(value: string): void;
}

function PinField({ id, label, value, onValue }: PinFieldProps) {
  return (
    <div class="zun-ps-field">
      <label for={id}>{label}</label>
      <input
        id={id}
        class="zun-ps-input"
        type="password"
        inputMode="numeric"
        autoComplete="off"
        placeholder={PIN_PLACEHOLDER}
        value={value}
        onInput={(event) => {
          onValue(keepPinDigits(event.currentTarget.value));
        }}
      />
    </div>
  );
}

export interface SecurityTabProps {
  settings: DesktopSettings;
  onUpdateSettings: SettingsChange;
  onLockNow(): void;
  pin: PinFormState;
  update: UpdateCheckState;
}

export function SecurityTab({ settings, onUpdateSettings, onLockNow, pin, update }: SecurityTabProps) {
  const hasPin = storedPinHash(settings) !== undefined;
  const lockEnabled = settings.appLockEnabled === true;
  const toggleLock = () => {
    if (!lockEnabled && !hasPin) {
      pin.setError(PIN_REQUIRED_FOR_LOCK);
      return;
    }
    onUpdateSettings({ appLockEnabled: !lockEnabled });
  };
  return (
    <>
      <section class="zun-ps-card">
        <div class="zun-ps-card-row">
          <div>
            <h3 class="zun-ps-section-title">
              <LineIcon name="lock" size={18} /> Автоблокировка (AppLock)
            </h3>
            <p class="zun-ps-muted">Защита диалогов и ключей солёным SHA-256 PIN-кодом</p>
          </div>
          <Switch on={lockEnabled} label="Включить автоблокировку AppLock" onToggle={toggleLock} />
        </div>
        <div class="zun-ps-field">
          <span>Таймер неактивности</span>
          <ChoiceButtons
            role="radio"
            label="Таймер неактивности"
            options={APP_LOCK_TIMEOUT_OPTIONS.map((minutes) => ({ id: String(minutes), label: `${minutes} мин` }))}
            selected={String(settings.appLockTimeoutMin)}
            onSelect={(id) => onUpdateSettings({ appLockTimeoutMin: Number(id) })}
          />
        </div>
        <div class="zun-ps-card-row">
          <span>{hasPin ? "PIN-код установлен" : "PIN-код ещё не задан"}</span>
          <button type="button" class="zun-ps-btn" disabled={!hasPin} onClick={() => onLockNow()}>
            Заблокировать сейчас
          </button>
        </div>
        <form
          class="zun-pin-form"
          onSubmit={(event) => {
            event.preventDefault();
            void pin.submit(settings, onUpdateSettings);
          }}
        >
          <h4 class="zun-ps-section-title">{hasPin ? "Сменить PIN-код" : "Установить PIN-код"}</h4>
          {hasPin ? (
            <PinField
              id="zun-pin-current"
              label="Текущий PIN-код"
              value={pin.current}
              onValue={(value) => pin.setField("current", value)}
            />
          ) : null}
          <PinField
            id="zun-pin-new"
            label="Новый PIN (4–12 цифр)"
            value={pin.next}
            onValue={(value) => pin.setField("next", value)}
          />
          <PinField id="zun-pin-repeat" label="Повторите PIN" value={pin.repeat} onValue={(value) => pin.setField("repeat", value)} />
          {pin.error ? (
            <div class="zun-ps-alert is-error" role="alert">
              {pin.error}
            </div>
          ) : null}
          {pin.success ? (
            <div class="zun-ps-alert is-ok" role="status">
              {pin.success}
            </div>
          ) : null}
          <button type="submit" class="zun-ps-btn is-primary" disabled={pin.saving || pin.next.length < PIN_MIN_DIGITS}>
            {hasPin ? "Обновить PIN-код" : "Сохранить PIN-код"}
          </button>
        </form>
      </section>
      <UpdateCard settings={settings} onUpdateSettings={onUpdateSettings} update={update} />
    </>
  );
}

const RESULT_CLASS: Readonly<Record<UpdateCheckResult["status"], string>> = {
  available: "zun-ps-alert",
  "up-to-date": "zun-ps-alert is-ok",
  error: "zun-ps-alert is-error",
};

const RESULT_ICON = { available: "download", "up-to-date": "check", error: "alert" } as const;

function UpdateCard({
  settings,
  onUpdateSettings,
  update,
}: {
  settings: DesktopSettings;
  onUpdateSettings: SettingsChange;
  update: UpdateCheckState;
}) {
  const result = update.result;
  return (
    <section class="zun-ps-card">
      <h3 class="zun-ps-section-title">Обновления Zun Desktop</h3>
      <p>
        Текущая версия: <strong>{APP_VERSION}</strong> · канал{" "}
        <code style={{ fontFamily: "var(--zun-font-mono)" }}>{UPDATE_MANIFEST_URL}</code>
      </p>
      <div class="zun-ps-card-row">
        <span>Автоматически проверять обновления</span>
        <Switch
          on={settings.autoUpdateEnabled === true}
          label="Автоматически проверять обновления"
          onToggle={() => onUpdateSettings({ autoUpdateEnabled: settings.autoUpdateEnabled !== true })}
        />
      </div>
      <p class="zun-ps-muted">Автоматическое обновление выполняется через плагин обновлений оболочки.</p>
      <button type="button" class="zun-ps-btn" disabled={update.checking} onClick={() => void update.run()}>
        {update.checking ? "Проверка..." : "Проверить обновления"}
      </button>
      {result ? (
        <div class={RESULT_CLASS[result.status]} role="status">
          <LineIcon name={RESULT_ICON[result.status]} size={16} />
          <span>{result.message}</span>
          {result.notes ? (
            <p class="zun-ps-muted" dir="auto" style={{ whiteSpace: "pre-line" }}>
              {result.notes}
            </p>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
