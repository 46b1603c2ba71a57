// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, configure } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { biometricMethodLabel } from "../inputFormat";
import { AppLockScreen, type AppLockScreenProps } from "./AppLockScreen";
import { hashAppLockPin, verifyAppLockPin } from "./pinHash";
import { pinThrottle, type ThrottleStore } from "./pinThrottle";

// A PIN is checked with a deliberately slow key derivation; on a loaded
// machine that takes longer than the default waits.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const PIN = "2580";
const WRONG = "Неверный PIN-код. Попробуйте ещё раз.";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

function mount(props: Partial<AppLockScreenProps> = {}) {
  const onUnlock = vi.fn();
  const all: AppLockScreenProps = { locked: true, pinHash: undefined, onUnlock, ...props };
  const view = render(<AppLockScreen {...all} />);
  const field = () => screen.getByLabelText<HTMLInputElement>("PIN-код разблокировки");
  const button = () => screen.getByRole<HTMLButtonElement>("button");
  const card = () => view.container.querySelector(".zun-applock-card");
  const type = (text: string) => fireEvent.input(field(), { target: { value: text } });
  const enter = () => fireEvent.keyDown(field(), { key: "Enter" });
  const rerender = (next: Partial<AppLockScreenProps>) => view.rerender(<AppLockScreen {...all} {...next} />);
  return { ...view, onUnlock, field, button, card, type, enter, rerender };
}

function alertText(): string | null {
  return screen.queryByRole("alert")?.textContent ?? null;
}

describe("AppLockScreen", () => {
  it("renders nothing while unlocked", () => {
    const { container } = mount({ locked: false, pinHash: "v1:x" });
    expect(container.innerHTML).toBe("");
  });

  it("shows the lock card over the window", () => {
    const { container, field, button } = mount();
    const overlay = screen.getByRole("dialog");
    expect(overlay.className).toBe("zun-applock-overlay");
    expect(overlay.getAttribute("aria-modal")).toBe("true");
    expect(overlay.getAttribute("aria-label")).toBe("Экран блокировки Zun Desktop");
    expect(screen.getByRole("heading").textContent).toBe("Zun Desktop заблокирован");
    expect(screen.getByText("Введите PIN-код для возврата к диалогам и агентам")).toBeTruthy();
    const input = field();
    expect(input.className).toBe("zun-applock-pin-input");
    expect({
      type: input.type,
      inputMode: input.getAttribute("inputmode"),
      pattern: input.getAttribute("pattern"),
      maxLength: input.maxLength,
      autocomplete: input.getAttribute("autocomplete"),
      placeholder: input.placeholder,
    }).toEqual({
      type: "password",
      inputMode: "numeric",
      pattern: "[0-9]*",
      maxLength: 12,
      autocomplete: "current-password",
      placeholder: "4–12 цифр",
    });
    expect(button().textContent).toBe("Разблокировать");
    expect(button().disabled).toBe(true);
    expect(container.querySelector(".zun-applock-biometric")?.textContent).toBe(
      `Подсказка: системная биометрия (${biometricMethodLabel()}) активируется при доступности ключевого хранилища ОС`,
    );
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("hides the mascot when its picture fails to load", () => {
    const { container } = mount();
    const picture = screen.getByAltText<HTMLImageElement>("Zun");
    expect(picture.getAttribute("src")).toBe("/assets/mascot-cut.png");
    expect(picture.parentElement?.className).toBe("zun-applock-avatar");
    fireEvent.error(picture);
    expect(screen.queryByAltText("Zun")).toBeNull();
    expect(container.querySelector(".zun-applock-avatar")).not.toBeNull();
  });

  it("keeps only digits, at most twelve, and typing clears a shown error", () => {
    const { field, type, enter, button } = mount({ pinHash: "v1:x" });
    type("12ab 3");
    expect(field().value).toBe("123");
    expect(button().disabled).toBe(false);
    type("12345678901234567");
    expect(field().value).toBe("123456789012");
    // Letters only: the kept value did not change, the field must not show them.
    type("x");
    expect(field().value).toBe("");
    enter();
    expect(alertText()).toBe("Введите PIN-код для разблокировки");
    type("7");
    expect(alertText()).toBeNull();
  });

  it.each([
    ["nothing stored", undefined],
    ["an empty text", ""],
    ["white space", "  "],
  ])("with %s every attempt says that no PIN is set", async (_case, pinHash) => {
    const { type, enter, onUnlock } = mount({ pinHash });
    type(PIN);
    enter();
    expect(alertText()).toBe("PIN-код не задан в настройках безопасности");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onUnlock).not.toHaveBeenCalled();
  });

  it("shakes the card on every error and stops 350 ms later", () => {
    vi.useFakeTimers();
    const { card, enter } = mount();
    enter();
    expect(card()?.className).toBe("zun-applock-card is-shake");
    act(() => {
      vi.advanceTimersByTime(349);
    });
    expect(card()?.className).toBe("zun-applock-card is-shake");
    // A second error restarts the shake in full.
    enter();
    act(() => {
      vi.advanceTimersByTime(349);
    });
    expect(card()?.className).toBe("zun-applock-card is-shake");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(card()?.className).toBe("zun-applock-card");
  });

  it("unlocks with the right PIN", async () => {
    const pinHash = await hashAppLockPin(PIN);
    const { type, button, field, onUnlock } = mount({ pinHash: `${pinHash}\n` });
    type(` ${PIN}`);
    fireEvent.click(button());
    await waitFor(() => expect(onUnlock).toHaveBeenCalledTimes(1));
    expect(field().value).toBe("");
    expect(alertText()).toBeNull();
  });

  it("counts wrong PINs from the third on and puts the focus back", async () => {
    const pinHash = await hashAppLockPin(PIN);
    const { type, enter, field, onUnlock } = mount({ pinHash });
    const expected = [WRONG, WRONG, `${WRONG} (неудачных попыток: 3)`, `${WRONG} (неудачных попыток: 4)`];
    for (const text of expected) {
      // From the third wrong PIN on the form waits a little before the next.
      await waitFor(() => expect(field().disabled).toBe(false), { timeout: 3_000 });
      type("2581");
      enter();
      await waitFor(() => expect(alertText()).toBe(text));
      expect(field().value).toBe("");
      await waitFor(() => expect(document.activeElement).toBe(field()), { timeout: 3_000 });
      field().blur();
    }
    // Later errors of another kind keep the count beside them.
    enter();
    expect(alertText()).toBe("Введите PIN-код для разблокировки (неудачных попыток: 4)");
    expect(onUnlock).not.toHaveBeenCalled();
  });

  it.each([
    ["an unknown version", "v3:00112233445566778899aabbccddeeff:" + "0".repeat(64)],
    ["a short digest", "v1:00112233445566778899aabbccddeeff:abc"],
    ["garbage", "not a hash"],
  ])("never unlocks against %s", async (_case, pinHash) => {
    const { type, enter, onUnlock } = mount({ pinHash });
    type(PIN);
    enter();
    await waitFor(() => expect(alertText()).toBe(WRONG));
    expect(onUnlock).not.toHaveBeenCalled();
  });

  it("checks one PIN at a time and disables the form while checking", async () => {
    let settle: (matches: boolean) => void = () => undefined;
    const verify = vi.fn(() => new Promise<boolean>((resolve) => (settle = resolve)));
    const { type, enter, field, button, container, onUnlock } = mount({ pinHash: "v1:stored", verify });
    type(PIN);
    enter();
    await waitFor(() => expect(button().textContent).toBe("Проверка..."));
    expect(field().disabled).toBe(true);
    expect(button().disabled).toBe(true);
    fireEvent.submit(container.querySelector("form") as HTMLFormElement);
    expect(verify).toHaveBeenCalledTimes(1);
    expect(verify).toHaveBeenCalledWith(PIN, "v1:stored");
    settle(true);
    await waitFor(() => expect(onUnlock).toHaveBeenCalledTimes(1));
    expect(button().textContent).toBe("Разблокировать");
    expect(field().disabled).toBe(false);
  });

  it("reads a failing check as a wrong PIN", async () => {
    const verify = vi.fn(() => Promise.reject(new Error("digest unavailable")));
    const { type, enter, button, onUnlock } = mount({ pinHash: "v1:stored", verify });
    type(PIN);
    enter();
    await waitFor(() => expect(alertText()).toBe(WRONG));
    expect(button().textContent).toBe("Разблокировать");
    expect(onUnlock).not.toHaveBeenCalled();
  });

  it("focuses the field when it locks and forgets everything when it unlocks", async () => {
    const pinHash = await hashAppLockPin(PIN);
    const { type, enter, field, rerender, container } = mount({ locked: false, pinHash });
    rerender({ locked: true, pinHash });
    await waitFor(() => expect(document.activeElement).toBe(field()));
    for (let attempt = 0; attempt < 2; attempt += 1) {
      type("1111");
      enter();
      await waitFor(() => expect(alertText()).toMatch(/^Неверный/));
    }
    type("12");
    enter();
    rerender({ locked: false, pinHash });
    expect(container.innerHTML).toBe("");
    rerender({ locked: true, pinHash });
    expect(field().value).toBe("");
    expect(alertText()).toBeNull();
    expect(container.querySelector(".zun-applock-card")?.className).toBe("zun-applock-card");
    // Only a right PIN resets the count of wrong ones.
    type("1111");
    enter();
    await waitFor(() => expect(alertText()).toBe(`${WRONG} (неудачных попыток: 3)`));
  });
});

describe("wrong PINs in a row", () => {
  const memoryStore = (): ThrottleStore => {
    const kept = new Map<string, string>();
    return { getItem: (key) => kept.get(key) ?? null, setItem: (key, value) => void kept.set(key, value), removeItem: (key) => void kept.delete(key) };
  };
  const quickVerify = async (pin: string) => pin === PIN;
  const flush = () => act(async () => {});
  const waitShown = () => screen.queryByRole("status")?.textContent ?? null;

  it("from the third on, the form refuses input for a growing time it names, also after a restart", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    const store = memoryStore();
    const first = mount({ pinHash: "v1:stored", verify: quickVerify, throttle: pinThrottle(store) });
    for (let attempt = 0; attempt < 3; attempt += 1) {
      first.type("1111");
      first.enter();
      await flush();
    }
    expect(waitShown()).toBe("Слишком много неверных попыток. Повторите через 1 с");
    expect(first.field().disabled).toBe(true);
    first.enter();
    await flush();
    act(() => void vi.advanceTimersByTime(1_000));
    expect(waitShown()).toBeNull();
    expect(first.field().disabled).toBe(false);
    first.type("1111");
    first.enter();
    await flush();
    expect(waitShown()).toBe("Слишком много неверных попыток. Повторите через 2 с");
    first.unmount();

    // A restart: a new screen over the same storage still waits, then a right PIN clears the count.
    const second = mount({ pinHash: "v1:stored", verify: quickVerify, throttle: pinThrottle(store) });
    expect(second.field().disabled).toBe(true);
    expect(waitShown()).toBe("Слишком много неверных попыток. Повторите через 2 с");
    act(() => void vi.advanceTimersByTime(2_000));
    second.type(PIN);
    second.enter();
    await flush();
    expect(second.onUnlock).toHaveBeenCalledTimes(1);
    expect(pinThrottle(store).failures()).toBe(0);
  });

  it.each([
    ["an old v1 hash is written again under v2", true],
    ["a v2 hash stays", false],
  ])("%s after a right PIN", async (_case, old) => {
    const pinHash = old ? "v1:00112233445566778899aabbccddeeff:" + "0".repeat(64) : await hashAppLockPin(PIN);
    const onPinRehashed = vi.fn();
    const { type, enter, onUnlock } = mount({ pinHash, verify: quickVerify, onPinRehashed });
    type(PIN);
    enter();
    await waitFor(() => expect(onUnlock).toHaveBeenCalledTimes(1));
    if (!old) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(onPinRehashed).not.toHaveBeenCalled();
      return;
    }
    await waitFor(() => expect(onPinRehashed).toHaveBeenCalledTimes(1));
    const written = onPinRehashed.mock.calls[0]![0] as string;
    expect(written).toMatch(/^v2:/);
    await expect(verifyAppLockPin(PIN, written)).resolves.toBe(true);
  });
});
