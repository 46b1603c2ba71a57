// The lock screen that takes the place of the whole main window until the
// stored PIN is entered. There is deliberately no delay or limit on attempts:
// the PIN guards an unattended desktop, not a remote login.
import type { TargetedEvent, TargetedKeyboardEvent } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { LineIcon } from "../components/LineIcon";
import { biometricMethodLabel } from "../inputFormat";
import { PIN_MAX_DIGITS, keepPinDigits, verifyAppLockPin } from "./pinHash";

export interface AppLockScreenProps {
  locked: boolean;
  pinHash: string | undefined;
  onUnlock: () => void;
  /** Checks a PIN against the stored hash; tests slow it down to see the busy state. */
  verify?: (pin: string, stored: string) => Promise<boolean>;
}

const SHAKE_MS = 350;
const ATTEMPTS_SHOWN_FROM = 3;
const WRONG_PIN = "Неверный PIN-код. Попробуйте ещё раз.";

export function AppLockScreen({ locked, pinHash, onUnlock, verify = verifyAppLockPin }: AppLockScreenProps) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failedAttempts, setFailedAttempts] = useState(0);
  const [shake, setShake] = useState(false);
  const [busy, setBusy] = useState(false);
  const [avatarFailed, setAvatarFailed] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const busyRef = useRef(false);
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // The field is still disabled (or not yet mounted) in the current turn.
  const focusFieldSoon = (): void => {
    clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(() => inputRef.current?.focus(), 0);
  };

  useEffect(() => {
    if (locked) {
      focusFieldSoon();
      return;
    }
    clearTimeout(shakeTimer.current);
    setPin("");
    setError(null);
    setFailedAttempts(0);
    setShake(false);
  }, [locked]);

  useEffect(
    () => () => {
      clearTimeout(shakeTimer.current);
      clearTimeout(focusTimer.current);
    },
    [],
  );

  const showError = (text: string): void => {
    setError(text);
    setShake(true);
    clearTimeout(shakeTimer.current);
    shakeTimer.current = setTimeout(() => setShake(false), SHAKE_MS);
  };

  const submit = async (): Promise<void> => {
    if (busyRef.current) return;
    const typed = pin.trim();
    if (typed === "") {
      showError("Введите PIN-код для разблокировки");
      return;
    }
    if (typeof pinHash !== "string" || pinHash.trim() === "") {
      showError("PIN-код не задан в настройках безопасности");
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    let matches = false;
    try {
      matches = await verify(typed, pinHash);
    } catch {
      // A failing check must never open the lock; it reads as a wrong PIN.
      matches = false;
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
    setPin("");
    if (matches) {
      setFailedAttempts(0);
      onUnlock();
      return;
    }
    setFailedAttempts((count) => count + 1);
    showError(WRONG_PIN);
    focusFieldSoon();
  };

  const onInput = (event: TargetedEvent<HTMLInputElement>): void => {
    const digits = keepPinDigits(event.currentTarget.value);
    // Keep the field itself in step even when the kept digits did not change.
    event.currentTarget.value = digits;
    setPin(digits);
    if (error !== null) setError(null);
  };

  const onKeyDown = (event: TargetedKeyboardEvent<HTMLInputElement>): void => {
    // The submit button is disabled while the field is empty, which would
    // swallow the form's own Enter; an empty Enter must still explain itself.
    if (event.key !== "Enter") return;
    event.preventDefault();
    void submit();
  };

  const onSubmit = (event: TargetedEvent<HTMLFormElement>): void => {
    event.preventDefault();
    void submit();
  };

  if (!locked) return null;

  const shownError =
    error === null
      ? null
      : failedAttempts >= ATTEMPTS_SHOWN_FROM
        ? `${error} (неудачных попыток: ${failedAttempts})`
        : error;

  return (
    <div class="zun-applock-overlay" role="dialog" aria-modal="true" aria-label="Экран блокировки Zun Desktop">
      <form class={shake ? "zun-applock-card is-shake" : "zun-applock-card"} onSubmit={onSubmit} noValidate>
        <div class="zun-applock-avatar">
          {avatarFailed ? null : <img src="/assets/mascot-cut.png" alt="Zun" onError={() => setAvatarFailed(true)} />}
        </div>
        <h2>
          <LineIcon name="lock" size={18} />
          Zun Desktop заблокирован
        </h2>
        <p class="zun-ps-muted">Введите PIN-код для возврата к диалогам и агентам</p>
        <input
          ref={inputRef}
          class="zun-applock-pin-input"
          type="password"
          inputMode="numeric"
          pattern="[0-9]*"
          maxLength={PIN_MAX_DIGITS}
          autoComplete="current-password"
          placeholder="••••"
          aria-label="PIN-код разблокировки"
          value={pin}
          disabled={busy}
          onInput={onInput}
          onKeyDown={onKeyDown}
        />
        {shownError === null ? null : (
          <div class="zun-ps-alert is-error" role="alert">
            {shownError}
          </div>
        )}
        <button class="zun-ps-btn" type="submit" disabled={busy || pin === ""}>
          {busy ? "Проверка..." : "Разблокировать"}
        </button>
        <p class="zun-applock-biometric">
          {`Подсказка: системная биометрия (${biometricMethodLabel()}) активируется при доступности ключевого хранилища ОС`}
        </p>
      </form>
    </div>
  );
}
