// @vitest-environment happy-dom
import { renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startIdleLockTimer, useIdleLock, type IdleLockProps } from "./idleLockTimer";
import { idleLockDelayMs, locksOnSettingsChange, startsLocked } from "./lockRules";

const MINUTE = 60_000;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("lock rules", () => {
  it.each([
    [5, 5 * MINUTE],
    [1, MINUTE],
    [0, MINUTE],
    [-3, MINUTE],
    [0.5, MINUTE],
    [30, 30 * MINUTE],
    // Not checked when read from storage: never a timer that fires at once.
    [Number.NaN, 5 * MINUTE],
    ["15", 5 * MINUTE],
    [undefined, 5 * MINUTE],
    [Number.POSITIVE_INFINITY, 5 * MINUTE],
    [1e9, 2_147_483_647],
  ])("%s minutes wait %i ms", (minutes, delay) => {
    expect(idleLockDelayMs(minutes)).toBe(delay);
  });

  const HASH = `v1:${"ab".repeat(16)}:${"0f".repeat(32)}`;

  it.each<[string, { appLockEnabled: boolean; appLockPinHash?: string }, boolean]>([
    ["enabled with a PIN", { appLockEnabled: true, appLockPinHash: HASH }, true],
    ["enabled with a padded PIN hash", { appLockEnabled: true, appLockPinHash: ` ${HASH}\n` }, true],
    ["disabled", { appLockEnabled: false, appLockPinHash: HASH }, false],
    // Nothing could ever unlock it.
    ["enabled without a PIN", { appLockEnabled: true }, false],
    ["enabled with a damaged PIN hash", { appLockEnabled: true, appLockPinHash: "v1:zz:00" }, false],
  ])("starts locked: %s -> %s", (_, settings, locked) => {
    expect(startsLocked(settings)).toBe(locked);
  });

  it.each([
    [false, true, true],
    [true, true, false],
    [true, false, false],
    [false, false, false],
  ])("enabled %s -> %s locks at once: %s", (before, after, locks) => {
    expect(locksOnSettingsChange({ appLockEnabled: before }, { appLockEnabled: after })).toBe(locks);
  });
});

describe("startIdleLockTimer", () => {
  it("fires once after the full delay without activity, and each activity restarts it in full", () => {
    const target = new EventTarget();
    const onIdle = vi.fn();
    startIdleLockTimer({ target, delayMs: MINUTE, onIdle });
    for (const name of ["pointerdown", "keydown", "pointermove"]) {
      vi.advanceTimersByTime(MINUTE - 1);
      target.dispatchEvent(new Event(name));
    }
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(MINUTE - 1);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onIdle).toHaveBeenCalledTimes(1);
    // Fired timers listen no more: activity after the lock does not re-arm them.
    target.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it("ignores other events and does nothing after stop", () => {
    const target = new EventTarget();
    const onIdle = vi.fn();
    const stop = startIdleLockTimer({ target, delayMs: MINUTE, onIdle });
    vi.advanceTimersByTime(MINUTE - 1);
    target.dispatchEvent(new Event("scroll"));
    vi.advanceTimersByTime(1);
    expect(onIdle).toHaveBeenCalledTimes(1);

    const stopped = vi.fn();
    const stopNow = startIdleLockTimer({ target, delayMs: MINUTE, onIdle: stopped });
    stopNow();
    target.dispatchEvent(new Event("pointerdown"));
    vi.advanceTimersByTime(10 * MINUTE);
    expect(stopped).not.toHaveBeenCalled();
    stop();
  });
});

describe("useIdleLock", () => {
  function mount(initial: IdleLockProps) {
    return renderHook((props: IdleLockProps) => useIdleLock(props), { initialProps: initial });
  }

  it("runs only while enabled and unlocked, and starts anew on unlock and on new minutes", () => {
    const target = new EventTarget();
    const onIdle = vi.fn();
    const props: IdleLockProps = { enabled: false, locked: false, timeoutMin: 1, onIdle, target };
    const { rerender, unmount } = mount(props);
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onIdle).not.toHaveBeenCalled();

    rerender({ ...props, enabled: true });
    vi.advanceTimersByTime(MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(1);

    // Locked: no timer. Unlocking gives a full new minute.
    rerender({ ...props, enabled: true, locked: true });
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(1);
    rerender({ ...props, enabled: true, locked: false });
    vi.advanceTimersByTime(MINUTE - 1);
    expect(onIdle).toHaveBeenCalledTimes(1);

    // New minutes restart the timer with the new length.
    rerender({ ...props, enabled: true, timeoutMin: 5 });
    vi.advanceTimersByTime(5 * MINUTE - 1);
    expect(onIdle).toHaveBeenCalledTimes(1);
    target.dispatchEvent(new Event("pointermove"));
    vi.advanceTimersByTime(5 * MINUTE - 1);
    expect(onIdle).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(onIdle).toHaveBeenCalledTimes(2);

    // Disabling stops it; a new callback alone does not restart it.
    rerender({ ...props, enabled: true, timeoutMin: 5, onIdle: vi.fn() });
    rerender({ ...props, enabled: false, timeoutMin: 5 });
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onIdle).toHaveBeenCalledTimes(2);
    unmount();
  });

  it("calls the latest callback without restarting the timer", () => {
    const target = new EventTarget();
    const first = vi.fn();
    const latest = vi.fn();
    const props: IdleLockProps = { enabled: true, locked: false, timeoutMin: 1, onIdle: first, target };
    const { rerender } = mount(props);
    vi.advanceTimersByTime(MINUTE / 2);
    rerender({ ...props, onIdle: latest });
    vi.advanceTimersByTime(MINUTE / 2);
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("listens to the window by default", () => {
    const onIdle = vi.fn();
    mount({ enabled: true, locked: false, timeoutMin: 1, onIdle });
    vi.advanceTimersByTime(MINUTE - 1);
    window.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(MINUTE - 1);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });
});
