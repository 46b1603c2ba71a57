// @vitest-environment happy-dom
// The main window's call, lock, drawers and session files, through its screens.
import { act, cleanup, fireEvent, render, screen, waitFor, within, configure } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64, type LiveClientFrame } from "../../core";
import { readyFrame } from "../../core/live/testFrames";
import { platformPorts } from "../../core/platformPorts";
import { hashAppLockPin } from "../lock/pinHash";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { mainWindowWorld, type MainWindowWorld } from "../../testing/mainWindowFixture";
import { frameBatchesHolding } from "./frameBatch";
import { MainWindow } from "./MainWindow";

// A PIN is checked with a deliberately slow key derivation; on a loaded
// machine that takes longer than the default waits.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

let shell: FakeShell;
let world: MainWindowWorld;
let live: LiveClientFrame[];

beforeEach(() => {
  shell = installFakeShell({
    answers: {
      update_tray_status: { result: null },
      audio_start: { result: null },
      audio_stop: { result: null },
      audio_set_muted: { result: null },
      audio_flush_playback: { result: null },
    },
  });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  live = [];
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const tick = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const connection = () => world.connections.get("a")!;
const button = (name: string) => screen.getByRole("button", { name });
const click = (name: string) => fireEvent.click(button(name));
const callOverlay = () => screen.queryByRole("dialog", { name: "Живой разговор Zun Live Voice" });
const lockScreen = () => screen.queryByRole("dialog", { name: "Экран блокировки Zun Desktop" });

async function showWindow(settings?: Record<string, unknown>, features = ["history", "live_v1", "archive_list_v1"]) {
  world = await mainWindowWorld(["a"], settings);
  render(<MainWindow services={world.services} />);
  await waitFor(() => expect(world.controller.booted).toBe(true));
  await tick();
  Object.assign(connection(), { sendLive: (frame: LiveClientFrame) => live.push(frame) });
  act(() => connection().greet("a", features));
  // The window shows the pool's changes at most once per frame.
  await waitFor(() => expect(frameBatchesHolding()).toBe(0));
}

// The agent takes the call the page asked for.
function answerStart() {
  const start = live.find((frame) => frame.t === "live.start") as { request_id: string } | undefined;
  act(() => connection().emit({ type: "live", frame: readyFrame({ request_id: start!.request_id }) } as never));
}

async function unlockWith(pin: string) {
  fireEvent.input(within(lockScreen()!).getByLabelText("PIN-код разблокировки"), { target: { value: pin } });
  fireEvent.click(within(lockScreen()!).getByRole("button", { name: "Разблокировать" }));
  await waitFor(() => expect(lockScreen()).toBeNull());
}

describe("the call", () => {
  it("starts from the chat header; a second start only shows it again", async () => {
    await showWindow();
    click("Живой голос");
    await tick();
    expect(callOverlay()).not.toBeNull();
    expect(live.map((frame) => frame.t)).toEqual(["live.start"]);
    answerStart();
    fireEvent.click(within(callOverlay()!).getByRole("button", { name: "Свернуть в мини-пилюлю" }));
    expect(callOverlay()).toBeNull();
    expect(screen.getByLabelText("Активный голосовой звонок").textContent).toContain("Слушает");
    act(() => shell.emit("zun://live-voice", null));
    await tick();
    expect(callOverlay()).not.toBeNull();
    expect(live.map((frame) => frame.t)).toEqual(["live.start"]);
  });

  it("locking ends it, and after unlocking no call screen comes back", async () => {
    await showWindow({ appLockPinHash: await hashAppLockPin("2468") });
    click("Живой голос");
    await tick();
    answerStart();
    click("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    fireEvent.click(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }));
    expect(lockScreen()).not.toBeNull();
    expect(live.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    // Neither the tray nor anything else starts a call behind the lock.
    act(() => shell.emit("zun://live-voice", null));
    await unlockWith("2468");
    expect(callOverlay()).toBeNull();
    expect(screen.queryByLabelText("Активный голосовой звонок")).toBeNull();
    expect(live.filter((frame) => frame.t === "live.start")).toHaveLength(1);
  });

  it("offline, a start asks for a connected agent", async () => {
    await showWindow();
    act(() => connection().setState("disconnected"));
    click("Живой голос");
    expect(document.querySelector(".zun-window-banner")?.textContent).toBe("Для звонка подключите агента ×");
    expect(callOverlay()).toBeNull();
  });

  it("the ask for a connected agent goes when the agent comes online, or by itself after a while", async () => {
    await showWindow();
    const banner = () => document.querySelector(".zun-window-banner")?.textContent ?? null;
    act(() => connection().setState("disconnected"));
    click("Живой голос");
    await waitFor(() => expect(banner()).toBe("Для звонка подключите агента ×"));
    act(() => connection().greet("a", ["history", "live_v1"]));
    await waitFor(() => expect(banner()).toBeNull());

    vi.useFakeTimers({ shouldAdvanceTime: true });
    act(() => connection().setState("disconnected"));
    await waitFor(() => expect(frameBatchesHolding()).toBe(0));
    click("Живой голос");
    expect(banner()).toBe("Для звонка подключите агента ×");
    act(() => void vi.advanceTimersByTime(60_000));
    expect(banner()).toBeNull();
  });
});

describe("the idle lock", () => {
  it("a lock set to 0 minutes waits a full minute without input; input starts it over", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await showWindow({ appLockPinHash: await hashAppLockPin("2468"), appLockTimeoutMin: 0 });
    click("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    fireEvent.click(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }));
    await unlockWith("2468");
    act(() => void vi.advanceTimersByTime(59_000));
    fireEvent.pointerMove(window);
    act(() => void vi.advanceTimersByTime(59_000));
    expect(lockScreen()).toBeNull();
    act(() => void vi.advanceTimersByTime(1_000));
    expect(lockScreen()).not.toBeNull();
  });
});

describe("the lock screen", () => {
  it("saving the first PIN locks the window with no line beside the field: only a wrong PIN is an alert there", async () => {
    await showWindow();
    click("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    fireEvent.input(screen.getByLabelText("Новый PIN (4–12 цифр)"), { target: { value: "2468" } });
    fireEvent.input(screen.getByLabelText("Повторите PIN"), { target: { value: "2468" } });
    fireEvent.click(button("Сохранить PIN-код"));
    await waitFor(() => expect(lockScreen()).not.toBeNull());
    const lock = lockScreen()!;
    expect(within(lock).queryByText(/PIN-код установлен/)).toBeNull();
    expect(lock.querySelector(".is-error")).toBeNull();

    fireEvent.input(within(lock).getByLabelText("PIN-код разблокировки"), { target: { value: "1111" } });
    fireEvent.click(within(lock).getByRole("button", { name: "Разблокировать" }));
    await waitFor(() => expect(within(lock).getByRole("alert").textContent).toBe("Неверный PIN-код. Попробуйте ещё раз."));
    expect(lock.querySelectorAll(".is-error")).toHaveLength(1);
  });

  it("a page loaded again while locked says so on the lock screen, not in a banner waiting behind it", async () => {
    await showWindow({ appLockEnabled: true, appLockPinHash: await hashAppLockPin("2468") });
    expect(lockScreen()).not.toBeNull();
    act(() => shell.emit("zun://page-restarted", null));
    const notice = within(lockScreen()!).getByRole("status");
    expect(notice.textContent).toBe("Интерфейс перезапущен после сбоя");
    // A failure the window came back from, in the error tone; it is a status, not an alert.
    expect(notice.classList.contains("is-error")).toBe(true);
    await unlockWith("2468");
    expect(document.querySelector(".zun-window-banner")).toBeNull();
  });
});

describe("the drawers", () => {
  it("the Telegram QR login is polled only while the channels drawer is open", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await showWindow();
    const polls = () => connection().requests.filter((request) => request.startsWith("tg_poll:"));
    act(() => connection().emit({ type: "channels_result", frame: { t: "channels_result", channels: [], tg_auth: { step: "qr", login_id: "tg-1" } } }));
    act(() => void vi.advanceTimersByTime(4_000));
    expect(polls()).toEqual([]);
    click("Внешние каналы");
    act(() => void vi.advanceTimersByTime(4_000));
    expect(polls()).toEqual(["tg_poll:tg-1", "tg_poll:tg-1"]);
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: /Каналы/ })).toBeNull());
    act(() => void vi.advanceTimersByTime(10_000));
    expect(polls()).toHaveLength(2);
  });

  it("an offline revoke never says access was revoked", async () => {
    await showWindow();
    act(() =>
      connection().emit({
        type: "devices_list_result",
        frame: { t: "devices_list_result", items: [{ device_id: "phone", name: "Телефон", platform: "ios", last_seen: 1 }] },
      }),
    );
    click("Настройки");
    act(() => connection().setState("disconnected"));
    fireEvent.click(screen.getByRole("tab", { name: /Устройства/ }));
    click("Отозвать доступ");
    click("Подтвердить отзыв");
    await tick();
    expect(screen.queryByText(/отозван/)).toBeNull();
  });
});

describe("session files in the inspector", () => {
  it("lists the current session's files and saves one with its bytes", async () => {
    await showWindow();
    const bytes = Uint8Array.from({ length: 300_000 }, (_, i) => i % 251);
    await platformPorts.files.writeChunk("zun-archive/f1", 0, bytes, true);
    const session = world.controller.pool.getSlot("a")!.state.activeSessionKey;
    Object.assign(connection(), {
      requestArchivePage: async () => ({
        t: "archive_list_result",
        items: [
          { id: "f1", session_key: session, role: "assistant", created_ts: 1, attachment: { name: "data.bin", mime: "application/octet-stream", size: 300_000, available: true } },
          { id: "f2", session_key: `${session}-other`, role: "assistant", created_ts: 1, attachment: { name: "other.bin", mime: "x", size: 1, available: true } },
        ],
        next_cursor: null,
      }),
    });
    const chosen: unknown[] = [];
    shell.answer("choose_save_target", (args) => {
      chosen.push(args);
      return "/home/user/data.bin";
    });
    click("Инспектор");
    fireEvent.click(await screen.findByRole("tab", { name: /Файлы сессии/ }));
    await screen.findByText("data.bin");
    expect(screen.queryByText("other.bin")).toBeNull();

    click("Сохранить на диск");
    await screen.findByText("Сохранено: data.bin");
    expect(chosen).toEqual([{ defaultName: "data.bin" }]);
    expect((await platformPorts.files.readChunk("/home/user/data.bin", 0, 1 << 20)).dataBase64).toBe(bytesToBase64(bytes));
  });
});

describe("the inspector", () => {
  it("comes back on the tab it was closed on", async () => {
    await showWindow();
    click("Инспектор");
    fireEvent.click(await screen.findByRole("tab", { name: /Процессы и Cron/ }));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть Инспектор" }));
    expect(screen.queryByRole("tab", { name: /Процессы и Cron/ })).toBeNull();
    click("Инспектор");
    expect((await screen.findByRole("tab", { name: /Процессы и Cron/ })).getAttribute("aria-selected")).toBe("true");
  });
});
