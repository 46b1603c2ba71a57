// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";
import { useAppLock, type AppLockInputs } from "./useAppLock";

const MINUTE = 60_000;
const HASH = `v1:${"ab".repeat(16)}:${"0f".repeat(32)}`;
const withLock = (overrides: Partial<DesktopSettings> = {}): DesktopSettings => ({
  ...DEFAULT_DESKTOP_SETTINGS,
  appLockEnabled: true,
  appLockPinHash: HASH,
  appLockTimeoutMin: 0,
  ...overrides,
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the main window's lock", () => {
  const target = new EventTarget();
  const mount = (settings: DesktopSettings, onLock: () => void = vi.fn()) =>
    renderHook((props: AppLockInputs) => useAppLock(props), { initialProps: { settings, onLock, activityTarget: target } });

  it("starts locked only with a usable PIN", () => {
    expect(mount(withLock()).result.current.locked).toBe(true);
    expect(mount(withLock({ appLockPinHash: undefined })).result.current.locked).toBe(false);
    expect(mount(withLock({ appLockEnabled: false })).result.current.locked).toBe(false);
  });

  it("0 minutes waits one full minute of no input, and input starts it over", () => {
    const onLock = vi.fn();
    const { result } = mount(withLock(), onLock);
    act(() => result.current.unlock());
    act(() => void vi.advanceTimersByTime(MINUTE - 1));
    target.dispatchEvent(new Event("keydown"));
    act(() => void vi.advanceTimersByTime(MINUTE - 1));
    expect(result.current.locked).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.locked).toBe(true);
    expect(onLock).toHaveBeenCalledTimes(1);
  });

  it("is locked the moment lock returns, after the lock's own work ran", () => {
    const order: string[] = [];
    const { result } = mount(withLock({ appLockEnabled: false }), () => order.push(`onLock, locked ${result.current.isLocked()}`));
    act(() => {
      result.current.lock();
      order.push(`after, locked ${result.current.isLocked()}`);
    });
    expect(order).toEqual(["onLock, locked false", "after, locked true"]);
  });

  it("switching the lock on locks at once; other changes do not", () => {
    const { result } = mount(withLock({ appLockEnabled: false }));
    act(() => result.current.settingsChanged(withLock({ appLockEnabled: false }), withLock({ appLockTimeoutMin: 3, appLockEnabled: false })));
    expect(result.current.locked).toBe(false);
    act(() => result.current.settingsChanged(withLock({ appLockEnabled: false }), withLock()));
    expect(result.current.locked).toBe(true);
  });

  it("without a usable PIN no timer runs", () => {
    const { result } = mount(withLock({ appLockPinHash: "broken" }));
    act(() => void vi.advanceTimersByTime(60 * MINUTE));
    expect(result.current.locked).toBe(false);
  });
});
