export { AppLockScreen, type AppLockScreenProps } from "./AppLockScreen";
export { IDLE_ACTIVITY_EVENTS, startIdleLockTimer, useIdleLock, type IdleLockProps } from "./idleLockTimer";
export { APP_LOCKED_ERROR, hasUsablePin, idleLockDelayMs, locksOnSettingsChange, lockUsable, startsLocked } from "./lockRules";
export {
  PIN_HASH_PATTERN,
  PIN_MAX_DIGITS,
  PIN_MIN_DIGITS,
  PIN_PLACEHOLDER,
  constantTimeEqualText,
  hashAppLockPin,
  keepPinDigits,
  validatePin,
  verifyAppLockPin,
  type PinCheck,
} from "./pinHash";
