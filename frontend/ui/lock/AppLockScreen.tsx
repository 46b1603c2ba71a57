// The lock screen that takes the place of the whole main window until the
// stored PIN is entered. After a few wrong PINs it waits longer and longer
// before taking another (the count outlives a restart): a short PIN must not
// be found by trying them all through this form.
import type { TargetedEvent, TargetedKeyboardEvent } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { useModalKeyboard } from "../components/keyboardPlace";
import { LineIcon } from "../components/LineIcon";
import { biometricMethodLabel } from "../inputFormat";
import { PIN_MAX_DIGITS, PIN_PLACEHOLDER, hashAppLockPin, keepPinDigits, pinHashNeedsUpgrade, verifyAppLockPin } from "./pinHash";
import { defaultPinThrottle, type PinThrottle } from "./pinThrottle";

export interface AppLockScreenProps {
  locked: boolean;
  pinHash: string | undefined;
  onUnlock: () => void;
  /** Checks a PIN against the stored hash; tests slow it down to see the busy state. */
  verify?: (pin: string, stored: string) => Promise<boolean>;
  /** Receives the PIN's hash written anew when the stored one is of the old, fast kind. */
  onPinRehashed?: (hash: string) => void;
  throttle?: PinThrottle;
  /** A line said on this showing, as after the page came back from a crash. */
  notice?: string;
}

const SHAKE_MS = 350;
const ATTEMPTS_SHOWN_FROM = 3;
const WRONG_PIN = "Неверный PIN-код. Попробуйте ещё раз.";
const WAIT_TICK_MS = 250;

export function waitText(remainingMs: number): string {
  return `Слишком много неверных попыток. Повторите через ${Math.ceil(remainingMs / 1000)} с`;
}

export function AppLockScreen(props: AppLockScreenProps) {
  const { locked, pinHash, onUnlock, verify = verifyAppLockPin, onPinRehashed, throttle: given, notice = "" } = props;
  const [throttle] = useState(() => given ?? defaultPinThrottle());
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failedAttempts, setFailedAttempts] = useState(() => throttle.failures());
  const [waitMs, setWaitMs] = useState(() => throttle.remainingMs(Date.now()));
  const [shake, setShake] = useState(false);
  const [busy, setBusy] = useState(false);
  const [avatarFailed, setAvatarFailed] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  // Unlocked, the keyboard goes back to the message field the lock took it from.
  const overlay = useRef<HTMLDivElement>(null);
  useModalKeyboard(overlay, locked);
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
    setShake(false);
  }, [locked]);

  // Counts the wait down; the field takes input again when it is over.
  const waiting = waitMs > 0;
  useEffect(() => {
    if (!waiting) return undefined;
    const timer = setInterval(() => {
      const left = throttle.remainingMs(Date.now());
      setWaitMs(left);
      if (left === 0) focusFieldSoon();
    }, WAIT_TICK_MS);
    return () => clearInterval(timer);
  }, [waiting]);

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
    const left = throttle.remainingMs(Date.now());
    if (left > 0) {
      setWaitMs(left);
      return;
    }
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
      throttle.recordSuccess();
      setFailedAttempts(0);
      if (onPinRehashed && pinHashNeedsUpgrade(pinHash)) {
        // The unlock does not wait for it; a failure leaves the old hash, which still works.
        hashAppLockPin(typed).then(onPinRehashed, () => {});
      }
      onUnlock();
      return;
    }
    throttle.recordFailure(Date.now());
    setFailedAttempts(throttle.failures());
    setWaitMs(throttle.remainingMs(Date.now()));
    showError(WRONG_PIN);
    focusFieldSoon();
  };

  const onInput = (event: TargetedEvent<HTMLInputElement>): void => {
    if (waiting) {
      event.currentTarget.value = "";
      return;
    }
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
    <div ref={overlay} class="zun-applock-overlay" role="dialog" aria-modal="true" aria-label="Экран блокировки Zun Desktop">
      <form class={shake ? "zun-applock-card is-shake" : "zun-applock-card"} onSubmit={onSubmit} noValidate>
        <div class="zun-applock-avatar">
          {avatarFailed ? null : <img src="/assets/mascot-cut.png" alt="Zun" onError={() => setAvatarFailed(true)} />}
        </div>
        <h2>
          <LineIcon name="lock" size={18} />
          Zun Desktop заблокирован
        </h2>
        {notice !== "" && (
          <p class="zun-ps-alert is-error zun-applock-notice" role="status">
            {notice}
          </p>
        )}
        <p class="zun-ps-muted">Введите PIN-код для возврата к диалогам и агентам</p>
        <input
          ref={inputRef}
          class="zun-applock-pin-input"
          type="password"
          inputMode="numeric"
          pattern="[0-9]*"
          maxLength={PIN_MAX_DIGITS}
          autoComplete="current-password"
          placeholder={PIN_PLACEHOLDER}
          aria-label="PIN-код разблокировки"
          value={pin}
          disabled={busy || waiting}
          onInput={onInput}
          onKeyDown={onKeyDown}
        />
        {shownError === null ? null : (
          <div class="zun-ps-alert is-error" role="alert">
            {shownError}
          </div>
        )}
        {waiting && (
          <div class="zun-ps-alert is-error" role="status">
            {waitText(waitMs)}
          </div>
        )}
        <button class="zun-ps-btn" type="submit" disabled={busy || waiting || pin === ""}>
          {busy ? "Проверка..." : "Разблокировать"}
        </button>
        <p class="zun-applock-biometric">
          {`Подсказка: системная биометрия (${biometricMethodLabel()}) активируется при доступности ключевого хранилища ОС`}
        </p>
      </form>
    </div>
  );
}
