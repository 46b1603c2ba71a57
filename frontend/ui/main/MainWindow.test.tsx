// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within, configure } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OLDER_PAGE_DEADLINE_MS } from "../../core/olderHistory";
import { platformPorts } from "../../core/platformPorts";
import { hashAppLockPin } from "../lock/pinHash";
import { CONFIRM_DELAY_MS } from "../pairing/confirmDelay";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { mainWindowWorld, type MainWindowWorld } from "../../testing/mainWindowFixture";
import { fakeStreamLayout, type StreamLayout } from "../../testing/streamLayout";
import { frameBatchesHolding } from "./frameBatch";
import { MainWindow } from "./MainWindow";
import { PASSING_BANNER_MS } from "./useBanner";
import { base64ToBytes } from "../../core/base64";

// A PIN is checked with a deliberately slow key derivation; on a loaded
// machine that takes longer than the default waits.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const PAIR_LINK = "zun://pair?relay=wss://r.example/ws&ticket=ABCDEFGH";
const CONNECT_LINK = "zun://connect?server=wss%3A%2F%2Fagent.example%2Fws&ticket=HGFEDCBA";

let shell: FakeShell;
let world: MainWindowWorld;

// The pairing dialog's QR tab opens a relay socket; here it never connects.
class QuietSocket extends EventTarget {
  readyState = 0;
  send(): void {}
  close(): void {}
}

// The message stream draws only the rows it has room for.
let layout: StreamLayout;

beforeEach(() => {
  layout = fakeStreamLayout();
  shell = installFakeShell({ answers: { update_tray_status: { result: null } } });
  vi.stubGlobal("WebSocket", QuietSocket);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  layout.restore();
  vi.useRealTimers();
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const tick = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
// The window shows the pool's changes at most once per frame: this waits until it shows them all.
async function shown() {
  await waitFor(() => expect(frameBatchesHolding()).toBe(0));
  // Effects run after the next paint.
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

async function showWindow(agentIds: string[], settings?: Record<string, unknown>, online: string[] = agentIds) {
  world = await mainWindowWorld(agentIds, settings);
  render(<MainWindow services={world.services} />);
  await waitFor(() => expect(world.controller.booted).toBe(true));
  await tick();
  for (const id of online) act(() => world.connections.get(id)!.greet(id));
  await shown();
  return world;
}

const connection = (id = "a") => world.connections.get(id)!;
const banner = () => document.querySelector(".zun-window-banner");
const dialog = (name: string) => screen.queryByRole("dialog", { name });
const pairingDialog = () => dialog("Подключение агента Zun Desktop");
const railButton = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));
const composer = () => document.querySelector("textarea.zun-composer-textarea") as HTMLTextAreaElement;

function typeAndSend(text: string) {
  fireEvent.input(composer(), { target: { value: text } });
  fireEvent.click(screen.getByTitle("Отправить сообщение"));
}

describe("the workspace's actions", () => {
  it.each([
    ["new session", () => fireEvent.click(screen.getByTitle("Создать новый диалог (Cmd/Ctrl+N)"))],
    ["channels", () => railButton("Внешние каналы")],
    ["model picker", () => fireEvent.click(screen.getByTitle("Выбрать модель и уровень размышлений"))],
  ])("offline, %s opens the pairing dialog and sends nothing", async (_name, act) => {
    await showWindow(["a"], undefined, []);
    act();
    expect(pairingDialog()).not.toBeNull();
    expect(connection().sent).toEqual([]);
    expect(connection().requests.filter((r) => r !== "history" && r !== "sessions")).toEqual([]);
  });

  it("online, they send their requests and open their dialogs", async () => {
    await showWindow(["a"]);
    fireEvent.click(screen.getByTitle("Создать новый диалог (Cmd/Ctrl+N)"));
    fireEvent.click(screen.getByTitle("Выбрать модель и уровень размышлений"));
    expect(dialog("Выбор модели и уровня размышлений")).not.toBeNull();
    railButton("Внешние каналы");
    expect(dialog("Внешние каналы")).not.toBeNull();
    railButton("Настройки");
    expect(dialog("Настройки Zun Desktop")).not.toBeNull();
    expect(connection().sent.map((m) => m.text)).toEqual(["/new", "/model"]);
    expect(connection().requests).toEqual(expect.arrayContaining(["channels_list", "devices_list"]));
  });

  it("offline, the settings open without asking for the devices", async () => {
    await showWindow(["a"], undefined, []);
    railButton("Настройки");
    expect(dialog("Настройки Zun Desktop")).not.toBeNull();
    expect(connection().requests).not.toContain("devices_list");
  });

  it("shows a failed /new in the banner and forgets the pending new session", async () => {
    await showWindow(["a"]);
    connection().failing = "not_connected";
    fireEvent.click(screen.getByTitle("Создать новый диалог (Cmd/Ctrl+N)"));
    expect(banner()?.textContent).toBe("Агент не подключён ×");
    expect(world.controller.pool.getSlot("a")!.state.newSessionPending).toBe(false);
    fireEvent.click(banner()!);
    expect(banner()).toBeNull();
  });

  it("marks a message the link refuses during a live call as not sent, and Изменить gives it back after what was typed meanwhile", async () => {
    await showWindow(["a"]);
    connection().failing = "LIVE_BULK_PAUSED";
    typeAndSend("второе");
    const bubble = (await screen.findByText("Сообщение не отправлено: идёт живой разговор")).closest("article")!;
    expect(bubble.textContent).toContain("второе");
    expect(composer().value).toBe("");
    expect(within(bubble as HTMLElement).getByRole("button", { name: "Отправить снова" })).toBeTruthy();
    fireEvent.input(composer(), { target: { value: "пока" } });
    fireEvent.click(within(bubble as HTMLElement).getByRole("button", { name: "Изменить" }));
    expect(composer().value).toBe("пока\nвторое");
    await waitFor(() => expect(screen.queryByText("второе", { exact: false, selector: "article *" })).toBeNull());
  });

  it.each([
    ["the agent is offline", () => act(() => connection().setState("connecting"))],
    ["the link drops before the message goes", () => void (connection().failing = "not_connected")],
  ])("shows a message sent while %s as on its way, and sends it once when the agent is back", async (_case, cutOff) => {
    await showWindow(["a"]);
    cutOff();
    typeAndSend("второе");
    const bubble = (await screen.findByText("отправляется…")).closest("article")!;
    expect(bubble.textContent).toContain("второе");
    expect(composer().value).toBe("");
    expect(screen.queryByText(/не отправлено/)).toBeNull();
    connection().failing = null;
    act(() => connection().setState("connected"));
    act(() => connection().emit({ type: "welcome", frame: { t: "welcome", device_id: "a", features: [] } }));
    await waitFor(() => expect(connection().sent.map((m) => m.text)).toEqual(["второе"]));
  });

  it("answers a clarify choice by its label, and nothing for a label the agent did not offer", async () => {
    await showWindow(["a"]);
    const frame = { t: "clarify", id: "cl-1", question: "Какой?", choices: [{ label: "Первый", data: "cl:1" }, { label: "Второй", data: "cl:2" }] };
    act(() => connection().emit({ type: "clarify", frame }));
    await shown();
    fireEvent.click(await screen.findByRole("button", { name: /Второй/ }));
    expect(connection().callbacks).toEqual(["cl:2"]);
  });

  it("the inspector shows the conversation's code and the agent's tasks", async () => {
    await showWindow(["a"]);
    act(() => connection().emit({ type: "message", frame: { t: "msg", id: "m1", role: "assistant", text: "```python\nprint(1)\n```", ts: 1 } }));
    act(() => connection().emit({ type: "tasks_result", frame: { t: "tasks_result", processes: [{ id: "p1", label: "сборка", pid: 7 }], cronjobs: [] } }));
    await shown();
    fireEvent.click(screen.getByTitle("Инспектор (Cmd/Ctrl+I)"));
    const inspector = screen.getByRole("complementary", { name: "Инспектор" });
    expect(inspector.textContent, inspector.textContent ?? "").toContain("print(1)");
    fireEvent.click(within(inspector).getByText("Процессы и Cron"));
    expect(inspector.textContent).toContain("сборка");
  });

  it("switching the agent closes the channels drawer and the model picker", async () => {
    await showWindow(["a", "b"]);
    act(() => void world.controller.pool.setActive("a"));
    railButton("Внешние каналы");
    expect(dialog("Внешние каналы")).not.toBeNull();
    fireEvent.click(screen.getAllByRole("tab").find((tab) => tab.getAttribute("title")?.startsWith("Гермес") && tab.getAttribute("aria-selected") === "false")!);
    await shown();
    expect(dialog("Внешние каналы")).toBeNull();

    fireEvent.click(screen.getByTitle("Выбрать модель и уровень размышлений"));
    act(() => void world.controller.pool.setActive("a"));
    await shown();
    expect(dialog("Выбор модели и уровня размышлений")).toBeNull();
  });
});

describe("boot", () => {
  it("shows a failed boot in the banner", async () => {
    world = await mainWindowWorld([]);
    vi.spyOn(world.controller, "boot").mockRejectedValue(new Error("store_unavailable"));
    render(<MainWindow services={world.services} />);
    await waitFor(() => expect(banner()?.textContent).toBe("Ошибка: store_unavailable ×"));
    // Nothing works until the person mends it: the line waits for them.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await act(async () => void (await vi.advanceTimersByTimeAsync(PASSING_BANNER_MS * 2)));
    expect(banner()?.textContent).toBe("Ошибка: store_unavailable ×");
  });
});

describe("the banner", () => {
  it("a passing failure clears itself; a newer line is not cleared by the older line's time", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await showWindow(["a"]);
    connection().failing = "not_connected";
    fireEvent.click(screen.getByTitle("Создать новый диалог (Cmd/Ctrl+N)"));
    expect(banner()?.textContent).toBe("Агент не подключён ×");
    await act(async () => void (await vi.advanceTimersByTimeAsync(PASSING_BANNER_MS / 2)));
    connection().failing = "LIVE_BULK_PAUSED";
    fireEvent.click(screen.getByTitle("Создать новый диалог (Cmd/Ctrl+N)"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(PASSING_BANNER_MS / 2 + 1)));
    expect(banner()?.textContent).toBe("Ошибка: LIVE_BULK_PAUSED ×");
    await act(async () => void (await vi.advanceTimersByTimeAsync(PASSING_BANNER_MS / 2)));
    expect(banner()).toBeNull();
  });
});

describe("the session list", () => {
  it("previews each session with the last message the window has of it", async () => {
    await showWindow(["a"]);
    const history = (key: string, texts: string[]) =>
      act(() => {
        connection().emit({ type: "session_opened", frame: { t: "session_opened", session_key: key } });
        const messages = texts.map((text, i) => ({ id: `${key}-${i}`, role: i % 2 ? "assistant" : "user", text, ts: i + 1 }));
        connection().emit({ type: "history", frame: { t: "history", session_key: key, messages, has_more: false } });
      });
    act(() =>
      connection().emit({
        type: "sessions",
        frame: { t: "sessions", items: [{ session_key: "s1", title: "Первый", last_ts: 2 }, { session_key: "s2", title: "Второй", last_ts: 1 }] },
      }),
    );
    history("s1", ["вопрос", "ответ\n  в две строки"]);
    await shown();
    const previews = () =>
      Object.fromEntries(
        [...document.querySelectorAll(".zun-session-item")].map((row) => [
          row.querySelector(".zun-session-title")?.textContent,
          row.querySelector(".zun-session-preview")?.textContent,
        ]),
      );
    // Nothing is known of the session not opened yet.
    expect(previews()).toEqual({ Первый: "ответ в две строки", Второй: "" });
    act(() => connection().emit({ type: "session_opened", frame: { t: "session_opened", session_key: "s2" } }));
    await shown();
    expect(previews()).toEqual({ Первый: "ответ в две строки", Второй: "" });
    history("s2", []);
    await shown();
    expect(previews()).toEqual({ Первый: "ответ в две строки", Второй: "Пустой диалог" });
    history("s2", ["другое"]);
    await shown();
    expect(previews()).toEqual({ Первый: "ответ в две строки", Второй: "другое" });
  });
});

describe("older history", () => {
  it("a page that does not come is asked for again once its deadline passed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await showWindow(["a"]);
    // The pool's own clock, moved by hand with the timers.
    let clock = 1_000_000;
    Object.assign(world.controller.pool, { now: () => clock });
    const rows = Array.from({ length: 3 }, (_, i) => ({ id: `db-main-${i}`, role: "assistant", text: `Сообщение ${i}`, ts: 1_700_000_000 + i }));
    act(() => connection().emit({ type: "history", frame: { t: "history", session_key: "main", messages: rows, has_more: true } }));
    await shown();
    const olderAsks = () => connection().historyAsks.filter((ask) => ask.beforeTs !== null).length;
    act(() => void world.controller.pool.requestOlderHistory("a"));
    await shown();
    expect(olderAsks()).toBe(1);
    expect(document.querySelector(".zun-history-loading")?.textContent).toBe("Загрузка более ранних сообщений…");
    clock += OLDER_PAGE_DEADLINE_MS - 1;
    await act(async () => void (await vi.advanceTimersByTimeAsync(OLDER_PAGE_DEADLINE_MS - 1)));
    await shown();
    expect(olderAsks()).toBe(1);
    clock += 1;
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    await shown();
    // A later scroll to the top asks again (the stream may have done so by itself already).
    act(() => void world.controller.pool.requestOlderHistory("a"));
    expect(olderAsks()).toBe(2);
  });
});

describe("settings", () => {
  it("a save that fails changes nothing, shows the banner and the PIN form reports it", async () => {
    await showWindow(["a"]);
    railButton("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    world.settings.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    fireEvent.input(screen.getByLabelText("Новый PIN (4–12 цифр)"), { target: { value: "2468" } });
    fireEvent.input(screen.getByLabelText("Повторите PIN"), { target: { value: "2468" } });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить PIN-код" }));
    await waitFor(() => expect(screen.getByText("Не удалось сохранить PIN-код")).not.toBeNull());
    expect(banner()?.textContent).toBe("Ошибка: QuotaExceededError ×");
    expect(screen.queryByText("PIN-код установлен и AppLock включён.")).toBeNull();
    expect(screen.queryByRole("dialog", { name: "Экран блокировки Zun Desktop" })).toBeNull();
  });

  it.each([
    ["a theme card", () => fireEvent.click(document.querySelector(".zun-choice-card[aria-pressed=false]")!)],
    ["the update switch", () => {
      fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
      fireEvent.click(screen.getByRole("switch", { name: "Автоматически проверять обновления" }));
    }],
  ])("a failed save from %s shows the banner and nothing escapes the click", async (_case, use) => {
    await showWindow(["a"]);
    railButton("Настройки");
    world.settings.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    const escaped: unknown[] = [];
    const onError = (event: ErrorEvent) => {
      escaped.push(event.error);
      event.preventDefault();
    };
    window.addEventListener("error", onError);
    try {
      use();
      await tick();
    } finally {
      window.removeEventListener("error", onError);
    }
    expect(escaped).toEqual([]);
    expect(banner()?.textContent).toBe("Ошибка: QuotaExceededError ×");
  });
});

describe("the update check", () => {
  it.each([
    [true, 1],
    [false, 0],
  ])("with automatic checks %s runs %i check at start, shown in the settings", async (enabled, checks) => {
    shell.answer("plugin:updater|check", { result: { version: "9.9.9", body: "заметки" } });
    await showWindow(["a"], { autoUpdateEnabled: enabled });
    const calls = () => shell.calls.filter((call) => call.command === "plugin:updater|check");
    expect(calls()).toHaveLength(checks);
    railButton("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    const status = () => document.querySelector(".zun-ps-card [role='status']")?.textContent ?? "";
    if (enabled) await waitFor(() => expect(status()).toContain("Доступно обновление Zun Desktop \u20689.9.9\u2069."));
    else expect(status()).toBe("");
    expect(calls()).toHaveLength(checks);
  });
});

describe("the lock", () => {
  it.each([
    ["a stored PIN and the lock on", true, true],
    ["the lock on but no PIN that can verify", true, false],
    ["the lock off", false, true],
  ])("with %s the window starts locked: %s", async (_name, enabled, withPin) => {
    const settings = { appLockEnabled: enabled, ...(withPin ? { appLockPinHash: await hashAppLockPin("1234") } : { appLockPinHash: "v1:zz" }) };
    await showWindow(["a"], settings);
    const lockScreen = dialog("Экран блокировки Zun Desktop");
    expect(lockScreen !== null).toBe(enabled && withPin);
    expect(document.querySelector(".zun-shell") === null).toBe(enabled && withPin);
  });

  it("switching the lock on locks at once; the right PIN unlocks", async () => {
    await showWindow(["a"], { appLockPinHash: await hashAppLockPin("1234") });
    railButton("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    fireEvent.click(screen.getByRole("switch", { name: "Включить автоблокировку AppLock" }));
    const lockScreen = dialog("Экран блокировки Zun Desktop")!;
    expect(lockScreen).not.toBeNull();
    expect(dialog("Настройки Zun Desktop")).toBeNull();
    fireEvent.input(within(lockScreen).getByLabelText("PIN-код разблокировки"), { target: { value: "1234" } });
    fireEvent.click(within(lockScreen).getByRole("button", { name: "Разблокировать" }));
    await waitFor(() => expect(document.querySelector(".zun-shell")).not.toBeNull());
    expect(dialog("Настройки Zun Desktop")).toBeNull();
  });
});

describe("deep links", () => {
  const emit = (payload: unknown) => act(() => shell.emit("zun://deep-link", payload));

  it.each([PAIR_LINK, CONNECT_LINK])("%s opens the pairing dialog on its link tab, focused on itself", async (link) => {
    await showWindow([]);
    emit(link);
    const shown = pairingDialog()!;
    expect(within(shown).getByRole("tab", { name: /Ссылка zun:\/\// }).getAttribute("aria-selected")).toBe("true");
    expect((within(shown).getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement).value).toBe(link);
    expect(document.activeElement).toBe(shown);
    expect(world.connections.size).toBe(0);
  });

  it("a link that comes while the person types keeps the draft; Enter pairs only after the dialog was in view a moment", async () => {
    await showWindow(["a"]);
    world.pairing.as = { deviceId: "new-agent", name: "Новый" };
    composer().focus();
    fireEvent.input(composer(), { target: { value: "hello agent" } });
    emit(PAIR_LINK);
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await tick();
    expect(pairingDialog()).not.toBeNull();
    expect(world.connections.has("new-agent")).toBe(false);
    expect(composer().value).toBe("hello agent");
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, CONFIRM_DELAY_MS)));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await waitFor(() => expect(pairingDialog()).toBeNull());
    expect(world.connections.has("new-agent")).toBe(true);
  });

  it.each([
    ["a path before the query", "zun://pair/x?y"],
    ["a leading space", ` ${PAIR_LINK}`],
    ["an upper-case scheme", "ZUN://pair?x"],
    ["a payload that is not text", { url: PAIR_LINK }],
  ])("ignores %s", async (_name, payload) => {
    await showWindow([]);
    emit(payload);
    expect(pairingDialog()).toBeNull();
  });

  it("a second link re-creates the dialog with it; closing forgets it", async () => {
    await showWindow([]);
    emit(PAIR_LINK);
    fireEvent.input(screen.getByLabelText("Ссылка или JSON билета"), { target: { value: "edited" } });
    emit(CONNECT_LINK);
    expect((screen.getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement).value).toBe(CONNECT_LINK);
    fireEvent.click(screen.getByRole("button", { name: "Закрыть окно подключения" }));
    expect(pairingDialog()).toBeNull();
    railButton("Подключить агента");
    expect(within(pairingDialog()!).getByRole("tab", { name: /QR с экрана/ }).getAttribute("aria-selected")).toBe("true");
  });

  it("of many links handed over one after another, only the last is held by the page", async () => {
    await showWindow([]);
    const fields: HTMLTextAreaElement[] = [];
    const links = Array.from({ length: 20 }, (_, i) => `${PAIR_LINK}&pad=${i}${"x".repeat(2_000)}`);
    for (const link of links) {
      emit(link);
      fields.push(screen.getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement);
    }
    expect(new Set(fields).size).toBe(links.length);
    expect(fields.at(-1)!.value).toBe(links.at(-1));
    expect(fields.slice(0, -1).filter((field) => field.value !== "")).toEqual([]);
  });

  it("a link that arrives while locked waits for the unlock", async () => {
    await showWindow([], { appLockEnabled: true, appLockPinHash: await hashAppLockPin("1234") });
    emit(PAIR_LINK);
    expect(pairingDialog()).toBeNull();
    const lockScreen = dialog("Экран блокировки Zun Desktop")!;
    fireEvent.input(within(lockScreen).getByLabelText("PIN-код разблокировки"), { target: { value: "1234" } });
    fireEvent.click(within(lockScreen).getByRole("button", { name: "Разблокировать" }));
    await waitFor(() => expect(pairingDialog()).not.toBeNull());
    expect((screen.getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement).value).toBe(PAIR_LINK);
  });

  it.each([
    ["a link's dialog", () => emit(PAIR_LINK), "Ссылка zun://"],
    ["the dialog opened from the rail", () => railButton("Подключить агента"), "QR с экрана"],
  ])("%s open when the lock came comes back after unlocking; the rail's button then opens a fresh one", async (_case, openIt, tabShown) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await showWindow(["a"], { appLockEnabled: true, appLockPinHash: await hashAppLockPin("1234"), appLockTimeoutMin: 1 });
    const unlock = async () => {
      const lockScreen = dialog("Экран блокировки Zun Desktop")!;
      fireEvent.input(within(lockScreen).getByLabelText("PIN-код разблокировки"), { target: { value: "1234" } });
      fireEvent.click(within(lockScreen).getByRole("button", { name: "Разблокировать" }));
      await waitFor(() => expect(dialog("Экран блокировки Zun Desktop")).toBeNull());
    };
    await unlock();
    openIt();
    act(() => void vi.advanceTimersByTime(60_000));
    expect(dialog("Экран блокировки Zun Desktop")).not.toBeNull();
    await unlock();
    const selectedTab = () => within(pairingDialog()!).getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;
    expect(selectedTab()).toContain(tabShown);
    fireEvent.click(screen.getByRole("button", { name: "Закрыть окно подключения" }));
    railButton("Подключить агента");
    expect(selectedTab()).toContain("QR с экрана");
  });

  it("Connect pairs, closes the dialog and hands the focus to the composer", async () => {
    await showWindow([]);
    world.pairing.as = { deviceId: "new-agent", name: "Новый" };
    emit(PAIR_LINK);
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, CONFIRM_DELAY_MS)));
    fireEvent.click(screen.getByRole("button", { name: "Подключить" }));
    await waitFor(() => expect(pairingDialog()).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(composer()));
    await shown();
    const selected = screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true");
    expect(selected?.getAttribute("title")).toMatch(/^Новый · /);
  });

  it("after pairing leaves the keyboard on a control the person took it to before the new agent showed", async () => {
    await showWindow([]);
    world.pairing.as = { deviceId: "new-agent", name: "Новый" };
    emit(PAIR_LINK);
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, CONFIRM_DELAY_MS)));
    fireEvent.click(screen.getByRole("button", { name: "Подключить" }));
    let taken: HTMLElement | null = null;
    await waitFor(() => {
      expect(pairingDialog()).toBeNull();
      taken ??= screen.getByRole("button", { name: "Настройки" });
      taken.focus();
    });
    await shown();
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
    expect(document.activeElement).toBe(taken);
  });

  it("a pairing that ends late leaves a newer dialog open; its failure after closing goes to the banner", async () => {
    await showWindow([]);
    let release!: () => void;
    world.pairing.as = { deviceId: "late" };
    world.pairing.gate = new Promise<void>((resolve) => (release = resolve));
    emit(PAIR_LINK);
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, CONFIRM_DELAY_MS)));
    fireEvent.click(screen.getByRole("button", { name: "Подключить" }));
    emit(CONNECT_LINK);
    await act(async () => release());
    await tick();
    expect((screen.getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement).value).toBe(CONNECT_LINK);

    // The same agent again fails; by then its dialog is gone.
    world.pairing.gate = new Promise<void>((resolve) => (release = resolve));
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, CONFIRM_DELAY_MS)));
    fireEvent.click(screen.getByRole("button", { name: "Подключить" }));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть окно подключения" }));
    await act(async () => release());
    await waitFor(() => expect(banner()?.textContent).toBe("Ошибка: agent_already_paired ×"));
  });
});

describe("the tray", () => {
  it("gets one update with the five counts per snapshot", async () => {
    await showWindow(["a", "b"], undefined, ["a"]);
    const updates = () => shell.calls.filter((call) => call.command === "update_tray_status").map((call) => (call.args as { summary: unknown }).summary);
    const before = updates().length;
    act(() => connection("b").emit({ type: "message", frame: { t: "msg", id: "m1", role: "assistant", content: "привет", ts: 1 } }));
    await shown();
    expect(updates().length).toBe(before + 1);
    expect(updates().at(-1)).toEqual({ totalCount: 2, onlineCount: 1, unreadCount: 1, pendingApprovals: 0, liveCallActive: false });
  });
});

describe("the shell's own entries", () => {
  const openPalette = () =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true }));
    });

  it("the palette finds the quit entry, which asks the core to end the program", async () => {
    await showWindow(["a"]);
    openPalette();
    fireEvent.input(within(dialog("Палитра команд")!).getByRole("combobox", { name: "Поиск в палитре команд" }), { target: { value: "выход" } });
    fireEvent.click(screen.getByRole("option", { name: /Выйти из Zun Desktop/ }));
    await waitFor(() => expect(shell.calls.map((call) => call.command)).toContain("quit_application"));
  });

  it("a page loaded again after its process died says so once in the banner", async () => {
    await showWindow(["a"]);
    expect(banner()).toBeNull();
    act(() => shell.emit("zun://page-restarted", null));
    expect(banner()?.textContent).toBe("Интерфейс перезапущен после сбоя ×");
  });
});

describe("the launcher service", () => {
  type Reply = { req: string; error?: string };
  const replies = () => world.launcher.received.filter((m): m is Reply => typeof (m as Reply).req === "string");
  const agentLists = () => world.launcher.received.filter((m) => (m as { type?: string }).type === "agents") as { agents: { id: string }[] }[];
  const request = (req: string, agentId: string, text: string) =>
    world.launcher.postMessage({ type: "send", req, payload: { agentId, text, attachments: [], hideAfterSend: true } });

  it.each([false, true])("locked: %s — lists and sends", async (locked) => {
    const settings = locked ? { appLockEnabled: true, appLockPinHash: await hashAppLockPin("1234") } : undefined;
    await showWindow(["a", "b"], settings, ["a"]);
    await tick();
    world.launcher.postMessage({ type: "list" });
    request("r1", "a", "первый");
    request("r2", "b", "второй");
    request("r3", "a", "третий");
    await waitFor(() => expect(replies()).toHaveLength(3));
    const lastList = agentLists().at(-1)!.agents.map((agent) => agent.id);
    if (locked) {
      expect(lastList).toEqual([]);
      expect(replies().map((r) => r.error)).toEqual(Array(3).fill("Приложение заблокировано"));
      expect(connection("a").sent).toEqual([]);
    } else {
      expect(lastList).toEqual(["a", "b"]);
      // The offline agent's request waits in its outbox for the agent to return.
      expect(Object.fromEntries(replies().map((r) => [r.req, r.error]))).toEqual({ r1: undefined, r2: undefined, r3: undefined });
      // One message at a time: the next goes once the agent has the one before.
      await waitFor(() => expect(connection("a").sent.map((m) => m.text)).toEqual(["первый"]));
      act(() => connection("a").emit({ type: "ack", frame: { t: "ack", id: connection("a").sentIds[0] } }));
      await waitFor(() => expect(connection("a").sent.map((m) => m.text)).toEqual(["первый", "третий"]));
      expect(connection("b").sent).toEqual([]);
    }
  });

  it("posts the list again only when it changed, and empty at the moment of locking", async () => {
    await showWindow(["a"], { appLockPinHash: await hashAppLockPin("1234") });
    await tick();
    const count = agentLists().length;
    act(() => connection().emit({ type: "typing", frame: { t: "typing", on: true } }));
    await shown();
    expect(agentLists().length).toBe(count);
    act(() => connection().setState("connecting"));
    await shown();
    expect(agentLists().length).toBe(count + 1);
    railButton("Настройки");
    fireEvent.click(screen.getByRole("tab", { name: "Безопасность" }));
    fireEvent.click(screen.getByRole("button", { name: "Заблокировать сейчас" }));
    request("r9", "a", "после блокировки");
    await waitFor(() => expect(replies()).toHaveLength(1));
    expect(replies()[0]!.error).toBe("Приложение заблокировано");
    expect(agentLists().at(-1)!.agents).toEqual([]);
  });

  it("takes a request into the outbox, and a file that then does not go out is named in its bubble", async () => {
    await showWindow(["a"]);
    const path = "/tmp/.launcher-report.bin";
    await platformPorts.files.writeChunk(path, 0, base64ToBytes("YWJjZA=="), true);
    // Large enough to be uploaded rather than carried inside the message.
    const readChunk = platformPorts.files.readChunk;
    platformPorts.files.readChunk = async (at, offset, length) => ({ ...(await readChunk(at, offset, length)), totalSize: 300_000 });
    connection().uploadRun = async () => {
      throw Object.assign(new Error("upload refused by the agent"), { code: "bad_upload" });
    };
    const report = { id: "file-1", kind: "file", name: "report.bin", mime: "application/octet-stream", sizeBytes: 4, localPath: path };
    world.launcher.postMessage({ type: "send", req: "r1", payload: { agentId: "a", text: "отчёт", attachments: [report], hideAfterSend: true } });
    await waitFor(() => expect(replies()).toHaveLength(1));
    expect(replies()[0]!.error).toBeUndefined();
    const bubble = (await screen.findByText("Файл «report.bin» не отправлен: агент не принял его")).closest("article")!;
    expect(bubble.textContent).toContain("отчёт");
    expect(connection().sent).toEqual([]);
  });

  it("refuses a request that is not shaped like one", async () => {
    await showWindow(["a"]);
    world.launcher.postMessage({ type: "send", req: "bad", payload: { agentId: "a", text: 5 } });
    await waitFor(() => expect(replies()).toHaveLength(1));
    expect(replies()[0]!.error).toBe("Некорректный запрос быстрого запуска");
    expect(connection().sent).toEqual([]);
  });
});
