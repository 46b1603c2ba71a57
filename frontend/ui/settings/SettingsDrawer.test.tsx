// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within, configure } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../desktopSettings";
import { hashAppLockPin, verifyAppLockPin } from "../lock";
import type { DeviceEntry } from "../snapshot";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { SettingsDrawer, type SettingsDrawerProps } from "./SettingsDrawer";
import { revokeLine } from "./DevicesTab";

// A PIN is checked with a deliberately slow key derivation; on a loaded
// machine that takes longer than the default waits.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

type Change = Partial<DesktopSettings>;

interface Harness {
  changes: Change[];
  current(): DesktopSettings;
  onClose: ReturnType<typeof vi.fn>;
  onRefreshDevices: ReturnType<typeof vi.fn>;
  onRevokeDevice: ReturnType<typeof vi.fn>;
  onLockNow: ReturnType<typeof vi.fn>;
  setOpen(open: boolean): void;
}

// Stands in for the main window's root: merges each change into the record
// it hands back, as the root does before saving.
function show(options: { settings?: Change; devices?: DeviceEntry[]; props?: Partial<SettingsDrawerProps> } = {}): Harness {
  const changes: Change[] = [];
  let latest: DesktopSettings = { ...DEFAULT_DESKTOP_SETTINGS, ...options.settings };
  let setOpenOutside: (open: boolean) => void = () => {};
  const handlers = {
    onClose: vi.fn(),
    onRefreshDevices: vi.fn(),
    onRevokeDevice: vi.fn(),
    onLockNow: vi.fn(),
  };
  function Root() {
    const [settings, setSettings] = useState(latest);
    const [open, setOpen] = useState(true);
    setOpenOutside = setOpen;
    return (
      <SettingsDrawer
        open={open}
        settings={settings}
        onUpdateSettings={(change) => {
          changes.push(change);
          latest = { ...latest, ...change };
          setSettings(latest);
        }}
        devices={options.devices ?? []}
        {...handlers}
        {...options.props}
      />
    );
  }
  render(<Root />);
  return { changes, current: () => latest, ...handlers, setOpen: (open) => act(() => setOpenOutside(open)) };
}

const click = (element: Element) => fireEvent.click(element);
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const openTab = (name: string | RegExp) => click(screen.getByRole("tab", { name }));
const type = (label: string, value: string) => fireEvent.input(screen.getByLabelText(label), { target: { value } });
const field = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the drawer frame", () => {
  it("is a labelled modal that closes on the backdrop, the close button and Escape, not on a click inside", () => {
    const harness = show({ devices: [device("a", 0), device("b", 0)] });
    const dialog = screen.getByRole("dialog", { name: "Настройки Zun Desktop" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.classList.contains("zun-ps-drawer")).toBe(true);
    expect(screen.getByText("Оформление, устройства, клавиатура, AppLock и обновления")).toBeTruthy();
    expect(
      within(screen.getByRole("tablist", { name: "Разделы настроек" }))
        .getAllByRole("tab")
        .map((tab) => tab.textContent),
    ).toEqual(["Оформление", "Устройства (2)", "Клавиатура и ввод", "Безопасность"]);
    expect(screen.getByRole("tab", { name: "Оформление" }).getAttribute("aria-selected")).toBe("true");

    click(dialog);
    expect(harness.onClose).not.toHaveBeenCalled();
    click(dialog.parentElement!);
    click(button("Закрыть настройки"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(harness.onClose).toHaveBeenCalledTimes(3);
  });

  it("renders nothing while closed, listens for Escape only while open and keeps its tab", () => {
    const harness = show();
    openTab("Безопасность");
    harness.setOpen(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(harness.onClose).not.toHaveBeenCalled();
    harness.setOpen(true);
    expect(screen.getByRole("tab", { name: "Безопасность" }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("the appearance tab", () => {
  it("marks the stored choices and writes only the chosen key", () => {
    const harness = show({ settings: { theme: "light", font: "literata", iconStyle: "icons-vice" } });
    const active = (name: RegExp) => button(name).classList.contains("is-active");
    expect(active(/^Light/)).toBe(true);
    expect(active(/^Warm Dark/)).toBe(false);
    expect(active(/^Literata/)).toBe(true);
    expect(active(/Синтвейв Vice Sunset$/)).toBe(true);

    click(button(/^Vice Sunset/));
    click(button(/^JetBrains Mono/));
    click(button(/^Neon Dark/));
    expect(harness.changes).toEqual([{ theme: "vice-sunset" }, { font: "jetbrains-mono" }, { iconStyle: "icons-neon-dark" }]);
    expect(active(/^Vice Sunset/)).toBe(true);
  });

  it("previews each icon style with its six pictures, loaded lazily, heard by the style's name alone", () => {
    show();
    expect(screen.getByRole("button", { name: "Glass 3D Light Светлое матовое стекло" })).toBe(button(/^Glass 3D Light/));
    const strip = button(/^Glass 3D Light/).querySelector(".zun-icon-preview-strip")!;
    expect(strip.getAttribute("aria-hidden")).toBe("true");
    const pictures = [...strip.querySelectorAll("img")];
    expect(pictures.map((img) => [img.getAttribute("src"), img.getAttribute("alt"), img.getAttribute("loading")])).toEqual(
      ["chats", "model", "voice", "channels", "security", "settings"].map((name) => [
        `/assets/icons-glass3d-light/${name}.png`,
        "",
        "lazy",
      ]),
    );
  });
});

describe("the keyboard and input tab", () => {
  const box = (shown: string) => screen.getByText(shown, { selector: ".zun-hotkey-box" });

  it("shows the stored hotkeys, the defaults for empty ones, and resets them", () => {
    const harness = show({ settings: { pttHotkey: "", quickLauncherHotkey: "Space" } });
    openTab("Клавиатура и ввод");
    expect(box("Space")).toBeTruthy();
    expect(box("Option+V")).toBeTruthy();
    const [launcherReset, pttReset] = screen.getAllByRole("button", { name: "Сброс" });
    expect(launcherReset!.getAttribute("title")).toBe("Сбросить на Option+Space / Alt+Space");
    click(launcherReset!);
    click(pttReset!);
    expect(harness.changes).toEqual([{ quickLauncherHotkey: "Option+Space" }, { pttHotkey: "Option+V" }]);
  });

  it("records the first real combination pressed in a box and stops", () => {
    const harness = show({ settings: { pttHotkey: "Space" } });
    openTab("Клавиатура и ввод");
    click(box("Space"));
    const recorder = box("Нажмите сочетание...");
    expect(recorder.classList.contains("is-recording")).toBe(true);

    fireEvent.keyDown(recorder, { key: "Shift", shiftKey: true });
    expect(harness.changes).toEqual([]);
    expect(recorder.classList.contains("is-recording")).toBe(true);

    const taken = !fireEvent.keyDown(recorder, { key: "k", metaKey: true, shiftKey: true });
    expect(taken).toBe(true);
    expect(harness.changes).toEqual([{ pttHotkey: "Cmd+Shift+K" }]);
    expect(box("Cmd+Shift+K").classList.contains("is-recording")).toBe(false);
  });

  it("starts one recording at a time, by click or key; a second click or Escape ends it without storing or closing", () => {
    const harness = show();
    openTab("Клавиатура и ввод");
    click(box("CommandOrControl+Space"));
    click(box("Space"));
    expect(screen.getAllByText("Нажмите сочетание...")).toHaveLength(1);
    expect(box("CommandOrControl+Space")).toBeTruthy();

    click(box("Нажмите сочетание..."));
    expect(screen.queryByText("Нажмите сочетание...")).toBeNull();

    fireEvent.keyDown(box("Space"), { key: "Enter" });
    fireEvent.keyDown(box("Нажмите сочетание..."), { key: "Escape" });
    expect(screen.queryByText("Нажмите сочетание...")).toBeNull();
    expect(harness.onClose).not.toHaveBeenCalled();
    expect(harness.changes).toEqual([]);

    fireEvent.keyDown(window, { key: "Escape" });
    expect(harness.onClose).toHaveBeenCalledTimes(1);
  });

  it("in the desktop program the launcher row shows the grabbed key and its note, and hands new keys to the program", () => {
    const record = vi.fn();
    const harness = show({
      settings: { quickLauncherHotkey: "CommandOrControl+Space" },
      props: { launcherHotkey: { registered: "Alt+Space", note: "Сочетание Ctrl+Alt+J занято другой программой.", record } },
    });
    openTab("Клавиатура и ввод");
    expect(box("Alt+Space")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Сочетание Ctrl+Alt+J занято другой программой.");
    click(box("Alt+Space"));
    fireEvent.keyDown(box("Нажмите сочетание..."), { key: "k", ctrlKey: true, shiftKey: true });
    expect(screen.queryByText("Нажмите сочетание...")).toBeNull();
    click(screen.getAllByRole("button", { name: "Сброс" })[0]!);
    expect(record.mock.calls).toEqual([["Ctrl+Shift+K"], ["Option+Space"]]);
    expect(harness.changes).toEqual([]);
  });

  it.each([
    ["taken by another program", { error: "the key Ctrl+Alt+J is held by another program" }, [], "F9", "Клавиша Push-to-Talk «Ctrl+Alt+J» недоступна — работает прежняя «F9»"],
    ["free", { result: { key: "Ctrl+Alt+J" } }, [{ pttHotkey: "Ctrl+Alt+J" }], "Ctrl+Alt+J", null],
  ])("in the desktop program a push-to-talk key %s is tried when it is recorded", async (_case, answer, changes, shown, note) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = installFakeShell({ answers: { try_ptt_hotkey: answer } });
    const harness = show({ settings: { pttHotkey: "F9" } });
    openTab("Клавиатура и ввод");
    click(box("F9"));
    fireEvent.keyDown(box("Нажмите сочетание..."), { key: "j", ctrlKey: true, altKey: true });
    await waitFor(() => expect(shell.calls.map((call) => call.command)).toContain("try_ptt_hotkey"));
    await waitFor(() => expect(screen.queryByRole("alert")?.textContent ?? null).toBe(note));
    expect(shell.calls.find((call) => call.command === "try_ptt_hotkey")?.args).toEqual({ key: "Ctrl+Alt+J" });
    expect(harness.changes).toEqual(changes);
    expect(box(shown)).toBeTruthy();
  });

  it("switches the send mode and the live voice mode", () => {
    const harness = show();
    openTab("Клавиатура и ввод");
    const sendModes = screen.getByRole("radiogroup", { name: "Режим отправки" });
    expect(within(sendModes).getByRole("radio", { name: "Enter — отправить" }).classList.contains("is-active")).toBe(true);
    expect(screen.getByText("Перенос строки: Shift + Enter")).toBeTruthy();
    click(within(sendModes).getByRole("radio", { name: "Cmd / Ctrl + Enter — отправить" }));
    expect(screen.getByText("Перенос строки: Enter, отправка по Cmd/Ctrl + Enter")).toBeTruthy();

    const voiceModes = screen.getByRole("radiogroup", { name: "Режим Live Voice" });
    click(within(voiceModes).getByRole("radio", { name: "Push-to-Talk" }));
    expect(within(voiceModes).getByRole("radio", { name: "Push-to-Talk" }).getAttribute("aria-checked")).toBe("true");
    expect(harness.changes).toEqual([{ enterToSend: false }, { liveVoiceMode: "push-to-talk" }]);
  });

  it("holds the audio check panel, which edits the same mode and push-to-talk key", async () => {
    const harness = show({ settings: { liveVoiceMode: "push-to-talk", pttHotkey: "F8" } });
    openTab("Клавиатура и ввод");
    const slot = document.querySelector<HTMLElement>('[data-slot="audio-check-panel"]')!;
    expect(slot.textContent).toContain("Проверка микрофона и аудио (AudioCheckPanel)");
    const panel = within(slot).getByRole("region", { name: "Диагностика звука AudioCheck" });
    const panelModes = within(panel).getByRole("radiogroup", { name: "Режим голоса" });
    expect(within(panelModes).getByRole("radio", { checked: true }).textContent).toBe("Push-to-Talk");
    click(within(panelModes).getByRole("radio", { name: "Hands-free" }));

    click(within(panel).getByRole("button", { name: "Назначить" }));
    fireEvent.keyDown(window, { key: "F9" });
    await waitFor(() => expect(harness.changes).toEqual([{ liveVoiceMode: "hands-free" }, { pttHotkey: "F9" }]));
    const voiceModes = screen.getByRole("radiogroup", { name: "Режим Live Voice" });
    expect(within(voiceModes).getByRole("radio", { name: "Hands-Free" }).getAttribute("aria-checked")).toBe("true");
  });
});

function device(deviceId: string, lastSeenAt: number, more: Partial<DeviceEntry> = {}): DeviceEntry {
  return { deviceId, name: `Имя ${deviceId}`, isCurrent: false, platform: "unknown", lastSeenAt, pairedAt: 0, ...more };
}

describe("the devices tab", () => {
  const now = Date.UTC(2026, 11, 13, 12, 0, 0);
  const devices = [
    device("old", now - 3 * 3600_000, { name: "Телефон" }),
    device("self", now - 30 * 24 * 3600_000, { name: "Этот ПК", isCurrent: true }),
    device("new", now - 59_000, { name: "" }),
  ];

  function showDevices(onRevokeDevice?: (id: string) => void | Promise<void>) {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(now);
    const harness = show({ devices, props: { agent: { id: "a", name: "Агент А" }, ...(onRevokeDevice ? { onRevokeDevice } : {}) } });
    openTab("Устройства (3)");
    return harness;
  }

  const rows = () => [...document.querySelectorAll(".zun-device-row")];

  it("lists the current device first, then the newest, and filters", () => {
    const harness = showDevices();
    expect(rows().map((row) => row.querySelector("code")!.textContent)).toEqual(["self", "new", "old"]);
    expect(rows()[0]!.classList.contains("is-current")).toBe(true);
    expect(rows()[0]!.textContent).toContain("Это устройство");
    expect(rows()[1]!.textContent).toContain("Последний вход: только что · ID: new");
    expect(rows()[2]!.textContent).toContain("3 ч назад");
    expect(rows()[0]!.textContent).toContain("Устройство");

    type("Поиск устройства", "ТЕЛЕ");
    expect(rows()).toHaveLength(1);
    type("Поиск устройства", "zzz");
    expect(screen.getByText("Устройства не найдены")).toBeTruthy();

    click(button("Обновить"));
    expect(harness.onRefreshDevices).toHaveBeenCalledTimes(1);
  });

  it("revokes only after confirmation, one row at a time, and says the agent was asked", async () => {
    const harness = showDevices();
    const revokeButtons = () => screen.getAllByRole("button", { name: "Отозвать доступ" });
    click(revokeButtons()[2]!);
    const bar = screen.getByRole("alertdialog", { name: "Подтверждение отзыва устройства" });
    expect(bar.textContent).toBe("Отозвать доступ для Телефон? Другие устройства останутся подключёнными.ОтменаПодтвердить отзыв");
    click(within(bar).getByRole("button", { name: "Отмена" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();

    click(revokeButtons()[2]!);
    click(revokeButtons()[1]!);
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
    click(button("Подтвердить отзыв"));
    // Asked, not done: the agent's list still holds the device.
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        "Запрос на отзыв доступа для «new» отправлен агенту «Агент А». Ждём подтверждения агента.",
      ),
    );
    expect(harness.onRevokeDevice).toHaveBeenCalledWith("new");
    expect(screen.getByText("Агент «Агент А»")).toBeTruthy();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(rows()).toHaveLength(3);
  });

  it("disables the confirmation while the revoke runs and claims nothing when it fails", async () => {
    let fail: (error: Error) => void = () => {};
    showDevices(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    click(screen.getAllByRole("button", { name: "Отозвать доступ" })[2]!);
    click(button("Подтвердить отзыв"));
    await waitFor(() => expect((button("Подтвердить отзыв") as HTMLButtonElement).disabled).toBe(true));
    expect((button("Отмена") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fail(new Error("offline")));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("revokeLine", () => {
  const phone: DeviceEntry = { deviceId: "p", name: "Телефон", isCurrent: false, platform: "unknown", lastSeenAt: 0, pairedAt: 0 };
  const asked = { agentId: "a", deviceId: "p", name: "Телефон" };
  it.each([
    ["while the agent still lists the device", [phone], "Запрос на отзыв доступа для «Телефон» отправлен агенту «Бот». Ждём подтверждения агента."],
    ["once the agent's list no longer holds it", [], "Доступ для «Телефон» отозван. Остальные устройства не затронуты."],
  ])("%s", (_label, listed, line) => {
    expect(revokeLine(asked, listed, "Бот")).toBe(line);
  });
});

describe("the security tab: lock", () => {
  it("refuses to switch the lock on without a PIN and keeps Lock now disabled", () => {
    const harness = show();
    openTab("Безопасность");
    const lockSwitch = screen.getByRole("switch", { name: "Включить автоблокировку AppLock" });
    click(lockSwitch);
    expect(harness.changes).toEqual([]);
    expect(lockSwitch.classList.contains("is-on")).toBe(false);
    expect(screen.getByRole("alert").textContent).toBe("Сначала задайте PIN-код ниже, чтобы включить AppLock");
    expect(screen.getByText("PIN-код ещё не задан")).toBeTruthy();
    expect((button("Заблокировать сейчас") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByLabelText("Текущий PIN-код")).toBeNull();
  });

  it("with a PIN flips the lock, sets the time-out and locks on request", async () => {
    const harness = show({ settings: { appLockPinHash: await hashAppLockPin("1234") } });
    openTab("Безопасность");
    click(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }));
    expect(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }).classList.contains("is-on")).toBe(true);
    click(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }));
    const timer = screen.getByRole("radiogroup", { name: "Таймер неактивности" });
    expect(within(timer).getAllByRole("radio").map((radio) => radio.textContent)).toEqual(["1 мин", "5 мин", "15 мин", "30 мин"]);
    expect(within(timer).getByRole("radio", { name: "5 мин" }).classList.contains("is-active")).toBe(true);
    click(within(timer).getByRole("radio", { name: "15 мин" }));
    click(button("Заблокировать сейчас"));
    expect(harness.onLockNow).toHaveBeenCalledTimes(1);
    expect(harness.changes).toEqual([{ appLockEnabled: true }, { appLockEnabled: false }, { appLockTimeoutMin: 15 }]);
    expect(screen.getByText("PIN-код установлен")).toBeTruthy();
  });
});

describe("the security tab: PIN form", () => {
  const submit = (name: string) => click(button(name));

  it("keeps only up to twelve digits and enables saving from four", () => {
    show();
    openTab("Безопасность");
    const save = button("Сохранить PIN-код") as HTMLButtonElement;
    // The second input keeps the same digits as the first, so the state does
    // not change and only a controlled field drops the extra character.
    type("Новый PIN (4–12 цифр)", "12a3");
    type("Новый PIN (4–12 цифр)", "123x");
    expect(field("Новый PIN (4–12 цифр)")).toBe("123");
    expect(save.disabled).toBe(true);
    type("Новый PIN (4–12 цифр)", "123456789012");
    type("Новый PIN (4–12 цифр)", "1234567890123");
    expect(field("Новый PIN (4–12 цифр)")).toBe("123456789012");
    expect(save.disabled).toBe(false);
    const input = screen.getByLabelText("Повторите PIN") as HTMLInputElement;
    expect([input.type, input.inputMode, input.placeholder]).toEqual(["password", "numeric", "4–12 цифр"]);
  });

  it("sets a first PIN: stores a verifying hash with the lock on and empties the fields", async () => {
    const harness = show();
    openTab("Безопасность");
    type("Новый PIN (4–12 цифр)", "2468");
    type("Повторите PIN", "2468");
    submit("Сохранить PIN-код");
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("PIN-код установлен и AppLock включён."));
    expect(harness.changes).toHaveLength(1);
    expect(Object.keys(harness.changes[0]!).sort()).toEqual(["appLockEnabled", "appLockPinHash"]);
    expect(harness.changes[0]!.appLockEnabled).toBe(true);
    expect(await verifyAppLockPin("2468", harness.changes[0]!.appLockPinHash)).toBe(true);
    // The PIN is in no field in the clear. The hash's random salt and digest may hold those
    // digits by chance, so the hash is checked part by part instead of as text.
    const { appLockPinHash, ...rest } = harness.current();
    expect(JSON.stringify(rest)).not.toContain("2468");
    expect(String(appLockPinHash).split(":")).not.toContain("2468");
    expect(field("Новый PIN (4–12 цифр)")).toBe("");
    expect(field("Повторите PIN")).toBe("");
    expect(screen.getByText("Сменить PIN-код")).toBeTruthy();
  });

  it.each([
    ["a wrong current PIN", "9999", "5678", "5678", "Текущий PIN-код введён неверно"],
    ["a mismatched repetition", "1234", "5678", "5679", "Новый PIN-код и подтверждение не совпадают"],
  ])("refuses %s and stores nothing", async (_case, current, next, repeat, error) => {
    const harness = show({ settings: { appLockPinHash: await hashAppLockPin("1234"), appLockEnabled: false } });
    openTab("Безопасность");
    type("Текущий PIN-код", current);
    type("Новый PIN (4–12 цифр)", next);
    type("Повторите PIN", repeat);
    submit("Обновить PIN-код");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(error));
    expect(harness.changes).toEqual([]);
    expect((button("Обновить PIN-код") as HTMLButtonElement).disabled).toBe(false);
  });

  it("changes a PIN after the current one verifies", async () => {
    const oldHash = await hashAppLockPin("1234");
    const harness = show({ settings: { appLockPinHash: oldHash, appLockEnabled: true } });
    openTab("Безопасность");
    type("Текущий PIN-код", "1234");
    type("Новый PIN (4–12 цифр)", "87654321");
    type("Повторите PIN", "87654321");
    submit("Обновить PIN-код");
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("PIN-код успешно обновлён."));
    const stored = harness.changes[0]!.appLockPinHash;
    expect(stored).not.toBe(oldHash);
    expect(await verifyAppLockPin("87654321", stored)).toBe(true);
    expect(field("Текущий PIN-код")).toBe("");
  });

  it("reports a record that could not be saved instead of success", async () => {
    show({ props: { onUpdateSettings: () => false } });
    openTab("Безопасность");
    type("Новый PIN (4–12 цифр)", "2468");
    type("Повторите PIN", "2468");
    submit("Сохранить PIN-код");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Не удалось сохранить PIN-код"));
    expect(screen.queryByRole("status")).toBeNull();
    // Not saved, so still there for another try.
    expect(field("Новый PIN (4–12 цифр)")).toBe("2468");
    expect(field("Повторите PIN")).toBe("2468");
  });

  it("forgets typed PINs when the drawer closes but keeps the rest", () => {
    const harness = show();
    openTab("Безопасность");
    type("Новый PIN (4–12 цифр)", "1357");
    harness.setOpen(false);
    harness.setOpen(true);
    expect(screen.getByRole("tab", { name: "Безопасность" }).getAttribute("aria-selected")).toBe("true");
    expect(field("Новый PIN (4–12 цифр)")).toBe("");
  });
});

describe("the security tab: updates", () => {
  it("shows the version, the channel and flips the automatic check", () => {
    const harness = show();
    openTab("Безопасность");
    expect(screen.getByText(/^Текущая версия:/).textContent).toBe(
      "Текущая версия: 1.0.0 · канал https://updates.brivalo.com/desktop/latest.json",
    );
    click(screen.getByRole("switch", { name: "Автоматически проверять обновления" }));
    expect(harness.changes).toEqual([{ autoUpdateEnabled: false }]);
  });

  it("answers up to date outside the shell without any request", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    show();
    openTab("Безопасность");
    click(button("Проверить обновления"));
    await waitFor(() => expect(screen.getByRole("status").classList.contains("is-ok")).toBe(true));
    expect(screen.getByRole("status").textContent).toContain("Установлена актуальная версия 1.0.0");
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("runs one check at a time in the shell and shows an update's notes", async () => {
    let answer: (value: unknown) => void = () => {};
    const shell = installFakeShell();
    shell.answer("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    show();
    openTab("Безопасность");
    click(button("Проверить обновления"));
    const checking = button("Проверка...") as HTMLButtonElement;
    expect(checking.disabled).toBe(true);
    click(checking);
    await act(async () => answer({ available: true, version: "2.0.0", body: "Новый звук" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Доступно обновление Zun Desktop \u20682.0.0\u2069.Новый звук"));
    expect((button("Проверить обновления") as HTMLButtonElement).disabled).toBe(false);
    expect(shell.calls.filter((call) => call.command === "plugin:updater|check")).toHaveLength(1);
  });

  it("shows a failed check as an error and clears it on the next check", async () => {
    const shell = installFakeShell({ answers: { "plugin:updater|check": { error: "the update server could not be reached" } } });
    show();
    openTab("Безопасность");
    click(button("Проверить обновления"));
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe("Ошибка проверки обновлений: нет связи с сервером обновлений"),
    );
    expect(screen.getByRole("status").classList.contains("is-error")).toBe(true);
    shell.answer("plugin:updater|check", { result: null });
    click(button("Проверить обновления"));
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe("У вас установлена последняя версия Zun Desktop (1.0.0)."),
    );
  });
});
