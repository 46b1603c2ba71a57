// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioDevicesList } from "../../core";
import { type FakeAnswer, type FakeShell, installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { AudioCheckPanel, type AudioCheckPanelProps } from "./AudioCheckPanel";
import { LOOPBACK_NO_RESULT, LOOPBACK_OUTSIDE_SHELL } from "./loopbackTest";
import { CHECK_BUSY } from "./microphoneCheck";
import { MICROPHONE_HEARD, PLAY_RECORDING, PLAYING_RECORDING } from "./MicrophoneCheckCard";
import { fakeAudioEngine } from "../../testing/call/fakeAudioEngine";
import { NO_MICROPHONE_HINT, SYNTHETIC_TEST_HEAD } from "./LoopbackResultCard";

const device = (id: string, name: string, isDefault = false) => ({ id, name, isDefault, sampleRate: 48000, channels: 1 });

const NATIVE_LIST: AudioDevicesList = {
  inputs: [device("hw:usb", "USB Mic"), device("default", "Системный вход", true)],
  outputs: [device("hw:spk", "Колонки", true), device("hw:hdmi", "HDMI")],
  selectedInputId: "hw:usb",
  selectedOutputId: null,
};

const OUTPUTS_ONLY: AudioDevicesList = { ...NATIVE_LIST, inputs: [], selectedInputId: null };

type BrowserDevice = Pick<MediaDeviceInfo, "kind" | "deviceId" | "label">;
const BROWSER_DEVICES: BrowserDevice[] = [
  { kind: "audioinput", deviceId: "", label: "" },
  { kind: "videoinput", deviceId: "cam", label: "Камера" },
  { kind: "audioinput", deviceId: "default", label: "Mic B" },
  { kind: "audiooutput", deviceId: "spk", label: "" },
];

let enumerateDevices: ReturnType<typeof vi.fn<() => Promise<BrowserDevice[]>>>;

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}

function renderPanel(props: Partial<Omit<AudioCheckPanelProps, "onModeChange" | "onPttHotkeyChange">> = {}) {
  const callbacks = { onModeChange: vi.fn(), onPttHotkeyChange: vi.fn() };
  const view = render(<AudioCheckPanel mode="hands-free" pttHotkey="Space" {...props} {...callbacks} />);
  return { ...callbacks, view, root: view.container as HTMLElement };
}

const inputSelect = () => screen.getByRole("combobox", { name: "Микрофон (ввод)" }) as HTMLSelectElement;
const outputSelect = () => screen.getByRole("combobox", { name: "Вывод звука (динамики / наушники)" }) as HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => [...select.options].map((option) => option.textContent);
const shellWith = (answers: Record<string, FakeAnswer>): FakeShell => installFakeShell({ answers });
const commands = (shell: FakeShell, command: string) => shell.calls.filter((call) => call.command === command);

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  enumerateDevices = vi.fn(async () => BROWSER_DEVICES);
  Object.defineProperty(navigator, "mediaDevices", { value: { enumerateDevices }, configurable: true });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
  Reflect.deleteProperty(navigator, "mediaDevices");
});

describe("AudioCheckPanel devices", () => {
  it("lists the engine's devices with its choice and sends each new choice with the other direction's", async () => {
    const shell = shellWith({ audio_list_devices: { result: NATIVE_LIST }, audio_select_devices: { result: null } });
    renderPanel();
    await waitFor(() => expect(optionTexts(inputSelect())).toEqual(["USB Mic", "Системный вход (по умолчанию)"]));
    expect(optionTexts(outputSelect())).toEqual(["Колонки (по умолчанию)", "HDMI"]);
    expect(inputSelect().value).toBe("hw:usb");
    expect(outputSelect().value).toBe("hw:spk");
    expect(enumerateDevices).not.toHaveBeenCalled();

    fireEvent.change(outputSelect(), { target: { value: "hw:hdmi" } });
    fireEvent.change(inputSelect(), { target: { value: "default" } });
    expect(commands(shell, "audio_select_devices").map((call) => call.args)).toEqual([
      { inputId: "hw:usb", outputId: "hw:hdmi" },
      { inputId: "default", outputId: "hw:hdmi" },
    ]);
    expect([inputSelect().value, outputSelect().value]).toEqual(["default", "hw:hdmi"]);
  });

  it("reloads the list after a choice the engine refused, showing what it really uses", async () => {
    const shell = shellWith({ audio_list_devices: { result: NATIVE_LIST }, audio_select_devices: { error: "no such device" } });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    fireEvent.change(outputSelect(), { target: { value: "hw:hdmi" } });
    await waitFor(() => expect(commands(shell, "audio_list_devices")).toHaveLength(2));
    await waitFor(() => expect(outputSelect().value).toBe("hw:spk"));
  });

  it("names the sound system's default device in words, not by its bare name", async () => {
    const list = { ...NATIVE_LIST, inputs: [device("in:default:0", "default", true), device("in:tone:0", "tone")], selectedInputId: null };
    shellWith({ audio_list_devices: { result: list } });
    renderPanel();
    await waitFor(() => expect(optionTexts(inputSelect())).toEqual(["По умолчанию (система)", "tone"]));
  });

  it("offers the system default alone when there are no devices", async () => {
    const shell = shellWith({ audio_list_devices: { result: { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null } } });
    renderPanel();
    await waitFor(() => expect(commands(shell, "audio_list_devices")).toHaveLength(1));
    for (const select of [inputSelect(), outputSelect()]) {
      expect(optionTexts(select)).toEqual(["По умолчанию (система)"]);
      expect(select.value).toBe("");
    }
  });

  it.each<[string, () => void]>([
    ["outside the shell", () => {}],
    ["when the engine's list fails", () => shellWith({})],
    ["when the engine gives nothing", () => shellWith({ audio_list_devices: { result: null } })],
  ])("uses the browser's devices %s", async (_name, setUp) => {
    setUp();
    renderPanel();
    await waitFor(() => expect(optionTexts(inputSelect())).toEqual(["Микрофон 1 (по умолчанию)", "Mic B (по умолчанию)"]));
    expect([...inputSelect().options].map((option) => option.value)).toEqual(["in-0", "default"]);
    expect(optionTexts(outputSelect())).toEqual(["Динамики 1 (по умолчанию)"]);
    expect([inputSelect().value, outputSelect().value]).toEqual(["in-0", "spk"]);
  });

  it("reloads on request, keeping the choice, and keeps the list when the browser cannot list", async () => {
    const { root } = renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    fireEvent.change(inputSelect(), { target: { value: "default" } });

    const pending = deferred<BrowserDevice[]>();
    enumerateDevices.mockReturnValueOnce(pending.promise);
    const refresh = screen.getByRole("button", { name: "Обновить" });
    expect(refresh.title).toBe("Обновить список устройств");
    fireEvent.click(refresh);
    await waitFor(() => expect((refresh as HTMLButtonElement).disabled).toBe(true));
    expect(root.querySelector(".zun-ac-header-actions svg")?.getAttribute("class")).toBe("zun-spin");
    fireEvent.click(refresh);
    pending.resolve([...BROWSER_DEVICES, { kind: "audioinput", deviceId: "usb", label: "USB" }]);
    await waitFor(() => expect(inputSelect().options).toHaveLength(3));
    expect(enumerateDevices).toHaveBeenCalledTimes(2);
    expect(inputSelect().value).toBe("default");
    expect((refresh as HTMLButtonElement).disabled).toBe(false);
    expect(root.querySelector(".zun-ac-header-actions svg")?.getAttribute("class")).toBeNull();

    enumerateDevices.mockRejectedValueOnce(new Error("NotAllowedError"));
    fireEvent.click(refresh);
    await waitFor(() => expect(enumerateDevices).toHaveBeenCalledTimes(3));
    await waitFor(() => expect((refresh as HTMLButtonElement).disabled).toBe(false));
    expect(optionTexts(inputSelect())).toEqual(["Микрофон 1 (по умолчанию)", "Mic B (по умолчанию)", "USB"]);
    expect(inputSelect().value).toBe("default");
  });

  it("loads the devices each time it is shown", async () => {
    const shell = shellWith({ audio_list_devices: { result: NATIVE_LIST } });
    renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    cleanup();
    renderPanel();
    await waitFor(() => expect(commands(shell, "audio_list_devices")).toHaveLength(2));
  });
});

describe("AudioCheckPanel meter", () => {
  it.each<[number | undefined, string, string, string]>([
    [undefined, "≤ -60 дБ", "0", ""],
    [0.01, "-40.0 дБ", "33", ""],
    [0.1, "-20.0 дБ", "67", " is-mid"],
    [0.5, "-6.0 дБ", "90", " is-hot"],
  ])("live input %s", (liveInputRms, db, percent, heat) => {
    const { root } = renderPanel(liveInputRms === undefined ? {} : { liveInputRms });
    expect(root.querySelector(".zun-ac-meter-db")?.textContent).toBe(db);
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe(percent);
    expect(bar.style.width).toBe(`${percent}%`);
    expect(bar.className).toBe(`zun-ac-meter-fill${heat}`);
  });
});

describe("AudioCheckPanel meter without a microphone", () => {
  it("says the microphone is missing instead of a level once the list has none", async () => {
    shellWith({ audio_list_devices: { result: OUTPUTS_ONLY } });
    const { root } = renderPanel({ liveInputRms: 0.5 });
    const bar = screen.getByRole("progressbar");
    expect(root.querySelector(".zun-ac-meter-db")?.textContent).toBe("-6.0 дБ");
    await waitFor(() => expect(root.querySelector(".zun-ac-meter-db")?.textContent).toBe("Микрофон не найден"));
    expect([bar.getAttribute("aria-valuenow"), bar.style.width, bar.getAttribute("aria-valuetext")]).toEqual([
      "0",
      "0%",
      "Микрофон не найден",
    ]);
  });
});

describe("AudioCheckPanel talk mode and key", () => {
  it("changes the mode", () => {
    const panel = renderPanel({ mode: "push-to-talk" });
    const group = screen.getByRole("radiogroup", { name: "Режим голоса" });
    expect(group.querySelector("[aria-checked=true]")?.textContent).toBe("Push-to-Talk");
    fireEvent.click(screen.getByRole("radio", { name: "Hands-free" }));
    expect(panel.onModeChange).toHaveBeenCalledWith("hands-free");
  });

  it.each([
    ["Space", ["RightAlt", "Space", "F8", "CapsLock", "CommandOrControl+Shift+Space"]],
    ["Alt+K", ["Alt+K", "RightAlt", "Space", "F8", "CapsLock", "CommandOrControl+Shift+Space"]],
  ])("offers the presets with %s", (pttHotkey, keys) => {
    const panel = renderPanel({ pttHotkey });
    const select = screen.getByRole("combobox", { name: "Клавиша Push-to-Talk" }) as HTMLSelectElement;
    expect(optionTexts(select)).toEqual(keys);
    expect(select.value).toBe(pttHotkey);
    fireEvent.change(select, { target: { value: "CapsLock" } });
    expect(panel.onPttHotkeyChange).toHaveBeenCalledWith("CapsLock");
  });

  type Press = ["keydown" | "keyup", KeyboardEventInit];
  const ctrl: KeyboardEventInit = { key: "Control", code: "ControlLeft", ctrlKey: true };
  it.each<[string, Press[], string[]]>([
    [
      "Control+Shift+p pressed one key after another",
      [
        ["keydown", ctrl],
        ["keydown", { key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true }],
        ["keydown", { key: "P", code: "KeyP", ctrlKey: true, shiftKey: true }],
      ],
      ["CommandOrControl+Shift+P"],
    ],
    [
      "right Alt alone, on its release",
      [
        ["keydown", { key: "Alt", code: "AltRight", altKey: true }],
        ["keyup", { key: "Alt", code: "AltRight" }],
      ],
      ["RightAlt"],
    ],
    ["Control alone, on its release", [["keydown", ctrl], ["keyup", { key: "Control", code: "ControlLeft" }]], ["ControlLeft"]],
    ["Escape", [["keydown", { key: "Escape", code: "Escape" }]], []],
  ])("captures %s ahead of every other handler", (_name, presses, stored) => {
    const panel = renderPanel();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    window.addEventListener("keyup", later);
    try {
      const assign = screen.getByRole("button", { name: "Назначить" });
      fireEvent.click(assign);
      expect(assign.textContent).toBe("Нажмите клавишу…");
      expect(assign.className).toBe("zun-ins-action-btn is-active");
      for (const [type, init] of presses) {
        const event = new KeyboardEvent(type, { ...init, bubbles: true, cancelable: true });
        act(() => {
          document.body.dispatchEvent(event);
        });
        expect(event.defaultPrevented).toBe(true);
      }
      expect(later).not.toHaveBeenCalled();
      expect(panel.onPttHotkeyChange.mock.calls.map(([value]) => value)).toEqual(stored);
      expect(assign.textContent).toBe("Назначить");

      fireEvent.keyDown(document.body, { key: "q", code: "KeyQ" });
      expect(later).toHaveBeenCalledTimes(1);
      expect(panel.onPttHotkeyChange).toHaveBeenCalledTimes(stored.length);
    } finally {
      window.removeEventListener("keydown", later);
      window.removeEventListener("keyup", later);
    }
  });

  it("stops capturing on a second press", () => {
    const panel = renderPanel();
    const assign = screen.getByRole("button", { name: "Назначить" });
    fireEvent.click(assign);
    fireEvent.click(assign);
    fireEvent.keyDown(document.body, { key: "q", code: "KeyQ" });
    expect(panel.onPttHotkeyChange).not.toHaveBeenCalled();
  });
});

describe("AudioCheckPanel loopback test", () => {
  const runTest = () => fireEvent.click(screen.getByRole("button", { name: "Тест петли и эхоподавления" }));
  // The engine's simulated test, beside the check of the real microphone.
  const simulated = (root: HTMLElement) => root.querySelector(".zun-ac-result-card:not(.zun-ac-mic-card)") as HTMLElement;
  const metricValues = (root: HTMLElement) => [...simulated(root).querySelectorAll(".zun-ac-metric-val")].map((value) => value.textContent);
  const metricLabels = (root: HTMLElement) => [...simulated(root).querySelectorAll(".zun-ac-metric-label")].map((label) => label.textContent);
  const SIMULATED_LABELS = ["Входной RMS · имитация", "Подавление эха (AEC) · имитация", "Найдено устройств"];
  const PLAIN_LABELS = ["Входной RMS", "Подавление эха (AEC)", "Найдено устройств"];
  const card = () => screen.getAllByRole("status").find((status) => !status.classList.contains("zun-ac-mic-card"))!;

  it("explains outside the shell that the native engine lives in the desktop window", async () => {
    const { root } = renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    runTest();
    await waitFor(() => expect(card().className).toBe("zun-ac-result-card is-error"));
    expect(simulated(root)?.querySelector(".zun-ac-result-head")?.textContent).toBe(LOOPBACK_OUTSIDE_SHELL);
    expect(metricValues(root)).toEqual(["—", "—", "3 (2 вх. / 1 вых.)"]);
  });

  it.each<[string, FakeAnswer | undefined]>([
    ["no answer", { result: null }],
    ["a failed command", undefined],
  ])("reports %s", async (_name, answer) => {
    shellWith({ audio_list_devices: { result: NATIVE_LIST }, ...(answer ? { audio_loopback_test: answer } : {}) });
    const { root } = renderPanel();
    runTest();
    await waitFor(() => expect(simulated(root)?.querySelector(".zun-ac-result-head")?.textContent).toBe(LOOPBACK_NO_RESULT));
    expect(card().className).toBe("zun-ac-result-card is-error");
  });

  it.each<[string, Record<string, unknown>, string, string[], string, string[]]>([
    [
      "good suppression",
      { ok: true, devicesFound: 3, inputRms: 0.05, aecAttenuationDb: 12.34, synthetic: true },
      SYNTHETIC_TEST_HEAD,
      ["0.0500 (-26.0 дБ)", "12.3 дБ Хорошо", "3 (2 вх. / 2 вых.)"],
      "is-good",
      SIMULATED_LABELS,
    ],
    [
      "excellent suppression",
      { ok: true, devicesFound: 4, inputRms: 0, aecAttenuationDb: 15, synthetic: true },
      SYNTHETIC_TEST_HEAD,
      ["0.0000 (≤ -60 дБ)", "15.0 дБ Отлично", "4 (2 вх. / 2 вых.)"],
      "is-excellent",
      SIMULATED_LABELS,
    ],
    [
      "negative suppression",
      { ok: true, devicesFound: 4, inputRms: 0.2, aecAttenuationDb: -3, synthetic: true },
      SYNTHETIC_TEST_HEAD,
      ["0.2000 (-14.0 дБ)", "0.0 дБ Слабо", "4 (2 вх. / 2 вых.)"],
      "is-weak",
      SIMULATED_LABELS,
    ],
    [
      "a failed test with unmeasured values",
      { ok: false, devicesFound: 4, inputRms: null, aecAttenuationDb: null, synthetic: true },
      "Тест не пройден",
      ["—", "—", "4 (2 вх. / 2 вых.)"],
      "",
      PLAIN_LABELS,
    ],
    [
      "no device count",
      { ok: true, inputRms: 0.05, aecAttenuationDb: 10 },
      "Тест петли и NLMS AEC выполнен",
      ["0.0500 (-26.0 дБ)", "10.0 дБ Хорошо", "4 (2 вх. / 2 вых.)"],
      "is-good",
      PLAIN_LABELS,
    ],
  ])("shows %s", async (_name, result, head, metrics, quality, labels) => {
    shellWith({ audio_list_devices: { result: NATIVE_LIST }, audio_loopback_test: { result } });
    const { root } = renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    runTest();
    await waitFor(() => expect(simulated(root)?.querySelector(".zun-ac-result-head")?.textContent).toBe(head));
    expect(card().className).toBe(`zun-ac-result-card ${result.ok ? "is-ok" : "is-error"}`);
    expect(metricValues(root)).toEqual(metrics);
    expect(metricLabels(root)).toEqual(labels);
    expect(simulated(root).querySelector(".zun-ac-quality")?.className ?? "").toBe(quality && `zun-ac-quality ${quality}`);
  });

  // The engine simulates its echo test with or without devices; with no
  // microphone its figures would grade a microphone that is not there.
  it.each<[string, AudioDevicesList, Record<string, unknown>, string]>([
    [
      "outputs but no microphone",
      OUTPUTS_ONLY,
      { ok: true, devicesFound: 2, inputRms: 0.133, aecAttenuationDb: 17.5, synthetic: true },
      "2 (0 вх. / 2 вых.)",
    ],
    [
      "no device at all, with simulated figures",
      { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null },
      { ok: false, devicesFound: 0, inputRms: 0.1331, aecAttenuationDb: 46.2, synthetic: true },
      "0 (0 вх. / 0 вых.)",
    ],
    [
      "no device by the engine's count, beside a list that has some",
      NATIVE_LIST,
      { ok: false, devicesFound: 0, inputRms: null, aecAttenuationDb: null, synthetic: true },
      "0 (2 вх. / 2 вых.)",
    ],
  ])("with %s, says the microphone is missing and what to do, and shows no level or grade", async (_name, list, result, devices) => {
    shellWith({ audio_list_devices: { result: list }, audio_loopback_test: { result } });
    const { root } = renderPanel();
    await waitFor(() => expect(outputSelect().options).toHaveLength(Math.max(1, list.outputs.length)));
    runTest();
    await waitFor(() => expect(simulated(root)?.querySelector(".zun-ac-result-head")?.textContent).toBe("Микрофон не найден"));
    expect(simulated(root).querySelector(".zun-ac-result-note")?.textContent).toBe(NO_MICROPHONE_HINT);
    expect(card().className).toBe("zun-ac-result-card is-error");
    expect(metricValues(root)).toEqual(["—", "—", devices]);
    expect(metricLabels(root)).toEqual(PLAIN_LABELS);
    expect(simulated(root).querySelector(".zun-ac-quality")).toBeNull();
    expect(card().textContent).not.toMatch(/Отлично|Хорошо|Слабо|дБ|имитация/);
  });

  it("runs once at a time", async () => {
    const pending = deferred<unknown>();
    // A call holds the engine: the real microphone's check ends at once.
    const shell = shellWith({ audio_list_devices: { result: NATIVE_LIST }, audio_select_devices: { error: "stop before changing devices" } });
    shell.answer("audio_loopback_test", () => pending.promise);
    const { root } = renderPanel();
    runTest();
    const running = await screen.findByRole("button", { name: "Идёт тест петли и эхоподавления…" });
    expect((running as HTMLButtonElement).disabled).toBe(true);
    expect(running.querySelector("svg")?.getAttribute("class")).toBe("zun-spin");
    fireEvent.click(running);
    pending.resolve({ ok: true, devicesFound: 4, inputRms: 0.1, aecAttenuationDb: 20, synthetic: true });
    await waitFor(() => expect(simulated(root)?.querySelector(".zun-ac-result-head")?.textContent).toBe(SYNTHETIC_TEST_HEAD));
    expect(commands(shell, "audio_loopback_test")).toHaveLength(1);
    expect(await screen.findByRole("button", { name: "Тест петли и эхоподавления" })).toBeTruthy();
    expect(root.querySelector(".zun-ac-mic-card")?.textContent).toBe(CHECK_BUSY);
    expect(commands(shell, "audio_start")).toHaveLength(0);
  });
});

describe("AudioCheckPanel real microphone", () => {
  // The fake engine's frames come on a timer: on a loaded machine they may take a while.
  const slow = { timeout: 15_000 };
  it("records beside the simulation with the level shown as it comes, and plays the recording back on request", async () => {
    const { shell, played } = fakeAudioEngine({ leak: 0, speech: 0.1 });
    shell.answer("audio_list_devices", { result: NATIVE_LIST });
    shell.answer("audio_loopback_test", { result: { ok: true, devicesFound: 4, inputRms: 0.1, aecAttenuationDb: 20, synthetic: true } });
    const { root } = renderPanel();
    await waitFor(() => expect(inputSelect().options).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: "Тест петли и эхоподавления" }));
    await screen.findByRole("button", { name: "Идёт запись с микрофона: скажите что-нибудь…" }, slow);
    // The meter follows the microphone while it records, with no call running.
    const meter = screen.getByRole("progressbar", { name: "Уровень микрофона в реальном времени" });
    await waitFor(() => expect(Number(meter.getAttribute("aria-valuenow"))).toBeGreaterThan(50), slow);
    const heard = await waitFor(() => {
      const card = root.querySelector(".zun-ac-mic-card");
      expect(card?.querySelector(".zun-ac-result-head")?.textContent).toBe(MICROPHONE_HEARD);
      return card as HTMLElement;
    }, slow);
    expect([...heard.querySelectorAll(".zun-ac-metric-val")].map((value) => value.textContent)).toEqual([
      "-23.0 дБ",
      "-20.0 дБ",
      "не слышно Убрано",
    ]);
    // The simulation still says what it is, beside the real figures.
    expect(root.textContent).toContain(SYNTHETIC_TEST_HEAD);
    expect(heard.textContent).not.toContain("имитация");
    expect(meter.getAttribute("aria-valuenow")).toBe("0");

    const tone = played.length;
    fireEvent.click(screen.getByRole("button", { name: PLAY_RECORDING }));
    await screen.findByRole("button", { name: PLAYING_RECORDING }, slow);
    await screen.findByRole("button", { name: PLAY_RECORDING }, slow);
    expect(played.slice(tone).reduce((sum, n) => sum + n, 0)).toBe(3 * 24000);
    expect(shell.calls.at(-1)?.command).toBe("audio_stop");
  }, 60_000);
});

describe("AudioCheckPanel close button", () => {
  it("shows only with a close handler", () => {
    renderPanel();
    expect(screen.queryByRole("button", { name: "Закрыть" })).toBeNull();
    cleanup();
    const onClose = vi.fn();
    renderPanel({ onClose });
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("region", { name: "Диагностика звука AudioCheck" }).textContent).toContain(
      "AudioCheck — Диагностика звука",
    );
  });
});
