// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScreenshotResult } from "../../core";
import { MAX_MESSAGE_TEXT_BYTES, MESSAGE_TOO_LONG } from "../../core/codec/messageText";
import type { AgentSummary } from "../snapshot";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import type { QuickLaunchRequest } from "./launcherChannel";
import { launcherPlaceholder, QuickLauncher, type QuickLauncherProps } from "./QuickLauncher";

function agent(id: string, extra: Partial<AgentSummary> = {}): AgentSummary {
  return { id, name: `Агент ${id}`, online: true, unreadCount: 0, pendingApprovals: 0, transport: "relay-se", ...extra };
}

const AGENTS = [agent("a", { transport: "lan", latencyMs: 12 }), agent("b"), agent("c", { online: false })];

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({
    answers: { hide_quick_launcher: { result: null }, show_main_window: { result: null }, audio_set_ptt: { result: null } },
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

function setup(props: Partial<QuickLauncherProps> = {}) {
  const submitted: QuickLaunchRequest[] = [];
  const onSubmit = vi.fn(async (request: QuickLaunchRequest) => {
    submitted.push(request);
  });
  const onHide = vi.fn();
  const view = render(<QuickLauncher agents={AGENTS} onSubmit={onSubmit} onHide={onHide} {...props} />);
  const field = screen.getByLabelText("Быстрый запрос агенту") as HTMLTextAreaElement;
  return { view, field, onSubmit, onHide, submitted };
}

function commands(): string[] {
  return shell.calls.map((call) => call.command);
}

function selectedName(): string | null {
  return screen.getByRole("tab", { selected: true }).querySelector(".zun-ql-agent-name")?.textContent ?? null;
}

function type(field: HTMLTextAreaElement, text: string): void {
  fireEvent.input(field, { target: { value: text } });
}

describe("agent pills", () => {
  it("show each agent's route and mark the shown and the offline ones", () => {
    setup();
    expect(screen.getByRole("tablist", { name: "Агенты Warm Pool" })).toBeTruthy();
    const pills = screen.getAllByRole("tab");
    expect(pills.map((pill) => [pill.className, pill.querySelector(".zun-ql-transport-tag")?.className, pill.textContent])).toEqual([
      ["zun-ql-agent-pill is-active", "zun-ql-transport-tag is-lan", "Агент aLAN · 12 мс"],
      ["zun-ql-agent-pill", "zun-ql-transport-tag is-relay", "Агент b"],
      ["zun-ql-agent-pill is-offline", "zun-ql-transport-tag is-off", "Агент cОффлайн"],
    ]);
  });

  it("start on the initial agent, follow clicks, and fall back when the list drops the selection", () => {
    const { view, field, onSubmit, onHide } = setup({ initialAgentId: "b" });
    expect(selectedName()).toBe("Агент b");
    fireEvent.click(screen.getAllByRole("tab")[2]!);
    expect(selectedName()).toBe("Агент c");
    expect(document.activeElement).toBe(field);

    view.rerender(<QuickLauncher agents={[AGENTS[0]!, AGENTS[1]!]} initialAgentId="b" onSubmit={onSubmit} onHide={onHide} />);
    expect(selectedName()).toBe("Агент b");
    view.rerender(<QuickLauncher agents={[AGENTS[0]!]} initialAgentId="b" onSubmit={onSubmit} onHide={onHide} />);
    expect(selectedName()).toBe("Агент a");
  });

  it("cycle with Tab in the field and Shift+Tab backwards, passing over the agent that is offline", () => {
    const { field } = setup();
    const seen: Array<string | null> = [];
    for (let i = 0; i < 3; i += 1) {
      expect(fireEvent.keyDown(field, { key: "Tab" })).toBe(false);
      seen.push(selectedName());
    }
    fireEvent.keyDown(field, { key: "Tab", shiftKey: true });
    seen.push(selectedName());
    expect(seen).toEqual(["Агент b", "Агент a", "Агент b", "Агент a"]);
  });
});

describe("submit", () => {
  it.each([
    // Raising the main window hides the launcher too: left on top, it would cover a window holding the keys.
    ["Enter", { key: "Enter" }, false, ["show_main_window", "hide_quick_launcher"]],
    ["Ctrl+Enter", { key: "Enter", ctrlKey: true }, true, ["hide_quick_launcher"]],
  ])("%s sends the trimmed text to the shown agent, then hides, raising the main window or not", async (_label, keys, hideAfterSend, after) => {
    const { field, submitted, onHide } = setup({ initialAgentId: "b" });
    type(field, "  собери отчёт \n");
    expect(fireEvent.keyDown(field, keys)).toBe(false);
    expect(field.value).toBe("");
    await waitFor(() => expect(commands()).toEqual(after));
    expect(submitted).toEqual([{ agentId: "b", text: "собери отчёт", attachments: [], hideAfterSend }]);
    await waitFor(() => expect(onHide).toHaveBeenCalledTimes(1));
  });

  it("does nothing on Enter with an empty field and leaves Shift+Enter to the field", () => {
    const { field, onSubmit } = setup();
    type(field, "   ");
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    type(field, "строка");
    expect(fireEvent.keyDown(field, { key: "Enter", shiftKey: true })).toBe(true);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("refuses a text too long to send with the reason and keeps it in the field", () => {
    const { field, onSubmit } = setup();
    const tooLong = "a".repeat(MAX_MESSAGE_TEXT_BYTES + 1);
    type(field, tooLong);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByText(MESSAGE_TOO_LONG)).toBeTruthy();
    expect((field as HTMLTextAreaElement).value).toBe(tooLong);
  });

  it("does nothing without agents, and the buttons say so", () => {
    const { field, onSubmit } = setup({ agents: [] });
    type(field, "задача");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).not.toHaveBeenCalled();
    expect((screen.getByTitle("Отправить и открыть в главном окне (Enter)") as HTMLButtonElement).disabled).toBe(true);
  });

  it("enables both send buttons only with content", () => {
    const { field } = setup();
    const buttons = [screen.getByText("Отправить"), screen.getByText("Поручил и скрыл").closest("button")!] as HTMLButtonElement[];
    expect(buttons.map((button) => button.disabled)).toEqual([true, true]);
    type(field, "x");
    expect(buttons.map((button) => button.disabled)).toEqual([false, false]);
  });

  it.each([
    ["the main window refuses", "Агент не подключён", "задача"],
    ["no answer came in time: the request may still arrive", "Нет подтверждения главного окна", ""],
  ])("stays visible when %s, giving the text back only when it cannot have been sent", async (_label, failure, kept) => {
    const onSubmit = vi.fn(() => Promise.reject(new Error(failure)));
    const { field } = setup({ onSubmit });
    type(field, "задача");
    fireEvent.click(screen.getByText("Поручил и скрыл"));
    await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
    await act(async () => {});
    expect(commands()).toEqual([]);
    expect(field.value).toBe(kept);
  });

  it("gives back the attachments of a refused request but keeps what was typed meanwhile", async () => {
    let refuse: (error: Error) => void = () => {};
    const onSubmit = vi.fn(() => new Promise<void>((_resolve, reject) => (refuse = reject)));
    const { field } = setup({ onSubmit });
    const input = document.querySelector("input[type=file]") as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File(["x"], "plan.txt")], configurable: true });
    fireEvent.change(input);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(document.querySelector(".zun-ql-att-chip")).toBeNull();
    await act(async () => refuse(new Error("Агент не подключён")));
    expect(screen.getByText("plan.txt")).toBeTruthy();

    type(field, "первое");
    fireEvent.keyDown(field, { key: "Enter" });
    type(field, "новое");
    await act(async () => refuse(new Error("Агент не подключён")));
    expect(field.value).toBe("новое");
    expect(document.querySelector(".zun-ql-att-chip")).toBeNull();
  });
});

describe("object addresses of previews", () => {
  const picture = (name: string) => new File([new Uint8Array(4)], name, { type: "image/png" });

  it("are revoked when a chip is removed and after a sent request, not when it comes back", async () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    let answer: { resolve: () => void; reject: (error: Error) => void } = { resolve: () => {}, reject: () => {} };
    const onSubmit = vi.fn(() => new Promise<void>((resolve, reject) => (answer = { resolve, reject })));
    const { field } = setup({ onSubmit });
    fireEvent.paste(field, { clipboardData: { files: [picture("a.png"), picture("b.png")], items: [] } });
    const [first, second] = Array.from(document.querySelectorAll(".zun-ql-att-thumb"), (img) => img.getAttribute("src"));
    fireEvent.click(screen.getByLabelText("Удалить a.png"));
    expect(revoke.mock.calls).toEqual([[first]]);

    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => answer.reject(new Error("Агент не подключён")));
    expect(revoke).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => answer.resolve());
    expect(revoke.mock.calls).toEqual([[first], [second]]);
    revoke.mockRestore();
  });
});

describe("push-to-talk", () => {
  it("holds while Space is down in an empty field and ignores key repeats", async () => {
    const onPttChange = vi.fn();
    const onStartVoice = vi.fn();
    const { field } = setup({ onPttChange, onStartVoice });
    expect(fireEvent.keyDown(field, { key: " ", code: "Space" })).toBe(false);
    expect(fireEvent.keyDown(field, { key: " ", code: "Space", repeat: true })).toBe(false);
    expect(screen.getByText("Слушаю…")).toBeTruthy();
    expect(fireEvent.keyUp(field, { key: " ", code: "Space" })).toBe(false);
    expect(screen.getByText("Голос (PTT)")).toBeTruthy();

    expect(shell.calls).toEqual([
      { command: "audio_set_ptt", args: { active: true } },
      { command: "audio_set_ptt", args: { active: false } },
    ]);
    expect(onPttChange.mock.calls).toEqual([
      [true, "a"],
      [false, "a"],
    ]);
    expect(onStartVoice.mock.calls).toEqual([["a", "push-to-talk"]]);
  });

  it.each([
    ["after text", "текст", {}],
    ["with Alt", "", { altKey: true }],
  ])("does not start on Space %s", (_label, text, keys) => {
    const { field } = setup();
    type(field, text);
    expect(fireEvent.keyDown(field, { key: " ", code: "Space", ...keys })).toBe(true);
    expect(fireEvent.keyUp(field, { key: " ", code: "Space" })).toBe(true);
    expect(commands()).toEqual([]);
  });

  it("follows the mouse on the button and shows the given state", () => {
    const { view, onSubmit } = setup();
    const button = screen.getByTitle("Голос / Push-to-Talk (удерживайте Пробел при пустом поле)");
    fireEvent.mouseDown(button);
    expect(button.className).toBe("zun-ql-tool-btn zun-ql-ptt-btn is-recording");
    fireEvent.mouseLeave(button);
    fireEvent.mouseUp(button);
    expect(shell.calls.map((call) => call.args)).toEqual([{ active: true }, { active: false }]);

    view.rerender(<QuickLauncher agents={AGENTS} onSubmit={onSubmit} pttActive />);
    expect(button.className).toContain("is-recording");
  });

  it.each<[string, () => void]>([
    ["the window loses the focus", () => window.dispatchEvent(new Event("blur"))],
    [
      "the window is hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("ends when %s while Space is held", (_label, leave) => {
    const onPttChange = vi.fn();
    const { field } = setup({ onPttChange });
    fireEvent.keyDown(field, { key: " ", code: "Space" });
    act(leave);
    Reflect.deleteProperty(document, "visibilityState");
    expect(shell.calls.map((call) => call.args)).toEqual([{ active: true }, { active: false }]);
    expect(screen.getByText("Голос (PTT)")).toBeTruthy();
    // The release that comes later does nothing more, and a new press starts again.
    fireEvent.keyUp(field, { key: " ", code: "Space" });
    fireEvent.keyDown(field, { key: " ", code: "Space" });
    expect(shell.calls.map((call) => call.args)).toEqual([{ active: true }, { active: false }, { active: true }]);
    fireEvent.keyUp(field, { key: " ", code: "Space" });
  });

  it("ends when the launcher hides itself while the button is held", async () => {
    setup();
    fireEvent.mouseDown(screen.getByTitle("Голос / Push-to-Talk (удерживайте Пробел при пустом поле)"));
    fireEvent.click(screen.getByLabelText("Скрыть быстрый запуск"));
    await waitFor(() => expect(commands()).toEqual(["audio_set_ptt", "audio_set_ptt", "hide_quick_launcher"]));
    expect(shell.calls[1]?.args).toEqual({ active: false });
  });

  it("starts a hands-free call on click when nobody follows the held state", () => {
    const onStartVoice = vi.fn();
    setup({ onStartVoice });
    fireEvent.click(screen.getByTitle("Голос / Push-to-Talk (удерживайте Пробел при пустом поле)"));
    expect(onStartVoice).toHaveBeenCalledWith("a", "hands-free");
  });
});

describe("keys outside the text field", () => {
  it("hide on Escape, cycle on Tab and capture on Ctrl+Shift+2 but not Ctrl+Shift+@", async () => {
    const capture = vi.fn(async (): Promise<ScreenshotResult> => ({ ok: false, cancelled: true }));
    const { onHide } = setup({ onCaptureScreenshot: capture });
    const button = screen.getByText("Отправить");

    expect(fireEvent.keyDown(button, { key: "Escape" })).toBe(false);
    await waitFor(() => expect(commands()).toEqual(["hide_quick_launcher"]));
    expect(onHide).toHaveBeenCalledTimes(1);

    expect(fireEvent.keyDown(button, { key: "Tab", shiftKey: true })).toBe(false);
    expect(selectedName()).toBe("Агент b");

    expect(fireEvent.keyDown(button, { key: "@", code: "Quote", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(capture).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(button, { key: "@", code: "Digit2", ctrlKey: true, shiftKey: true })).toBe(false);
    await waitFor(() => expect(capture).toHaveBeenCalledTimes(1));
  });

  it("are not handled twice when the field has the focus", () => {
    const capture = vi.fn(async (): Promise<ScreenshotResult> => ({ ok: false, cancelled: true }));
    const { field } = setup({ onCaptureScreenshot: capture });
    fireEvent.keyDown(field, { key: "Tab" });
    expect(selectedName()).toBe("Агент b");
    fireEvent.keyDown(field, { key: "@", ctrlKey: true, shiftKey: true });
    expect(capture).toHaveBeenCalledTimes(1);
  });
});

describe("screenshot", () => {
  const shot: ScreenshotResult = {
    ok: true,
    path: "/tmp/.tmpAbc123.png",
    width: 4,
    height: 4,
    sizeBytes: 2048,
    sha256: "f00d",
    mime: "image/png",
    base64Preview: "iVBORw0K",
  };

  it("attaches the capture as a PNG named by the local time and sends it with the request", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 5, 14, 3, 27));
    const { field, submitted } = setup({ onCaptureScreenshot: async () => shot });
    fireEvent.click(screen.getByTitle("Сделать скриншот области (⌘⇧2 / Ctrl+Shift+2)"));
    const name = await screen.findByText("Скриншот 14:03:27.png");
    expect(name.getAttribute("title")).toBe("Скриншот 14:03:27.png");
    const chip = name.closest(".zun-ql-att-chip")!;
    expect(chip.querySelector(".zun-ql-att-thumb")?.getAttribute("src")).toBe("data:image/png;base64,iVBORw0K");
    expect(chip.querySelector(".zun-ql-att-size")?.textContent).toBe("2.0 КБ");
    expect(document.activeElement).toBe(field);

    fireEvent.keyDown(field, { key: "Enter" });
    expect(submitted[0]?.attachments).toEqual([
      {
        id: expect.stringMatching(/^shot-\d+-[0-9a-z]{1,5}$/),
        name: "Скриншот 14:03:27.png",
        mime: "image/png",
        sizeBytes: 2048,
        sha256: "f00d",
        localPath: "/tmp/.tmpAbc123.png",
        previewUrl: "data:image/png;base64,iVBORw0K",
        kind: "image",
      },
    ]);
    expect(submitted[0]?.text).toBe("");
  });

  it("keeps a preview that is already a data address", async () => {
    setup({ onCaptureScreenshot: async () => ({ ...shot, base64Preview: "data:image/png;base64,QUJD" }) });
    fireEvent.click(screen.getByText("+ Скриншот области"));
    await waitFor(() => expect(document.querySelector(".zun-ql-att-thumb")?.getAttribute("src")).toBe("data:image/png;base64,QUJD"));
  });

  it("captures through the native command in the shell, retrying an unknown mode", async () => {
    shell.answer("capture_screenshot", (args) =>
      (args as { mode: string }).mode === "selection" ? { ok: false, error: "unknown screenshot mode" } : shot,
    );
    setup();
    fireEvent.click(screen.getByText("+ Скриншот области"));
    await screen.findByText(/^Скриншот \d\d:\d\d:\d\d\.png$/);
    expect(shell.calls.map((call) => call.args)).toEqual([{ mode: "selection" }, { mode: "region" }]);
  });

  it.each<[string, () => Promise<ScreenshotResult>, string]>([
    ["a cancelled selection", async () => ({ ok: false, cancelled: true }), "Захват области отменён"],
    ["a failure", async () => ({ ok: false, error: "нет дисплея" }), "нет дисплея"],
    ["a failure without text", async () => ({ ok: false, error: "" }), "Скриншот недоступен"],
  ])("notes %s for a while", async (_label, capture, note) => {
    vi.useFakeTimers();
    setup({ onCaptureScreenshot: capture });
    fireEvent.click(screen.getByText("+ Скриншот области"));
    await act(async () => {});
    expect(screen.getByRole("status").textContent).toBe(note);
    await act(async () => {
      vi.advanceTimersByTime(2799);
    });
    expect(screen.queryByRole("status")).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("ignores another request while one is running and shows that it runs", async () => {
    let finish: (result: ScreenshotResult) => void = () => {};
    const capture = vi.fn(() => new Promise<ScreenshotResult>((resolve) => (finish = resolve)));
    const { field } = setup({ onCaptureScreenshot: capture });
    const button = screen.getByTitle("Сделать скриншот области (⌘⇧2 / Ctrl+Shift+2)") as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.keyDown(field, { key: "2", code: "Digit2", ctrlKey: true, shiftKey: true });
    expect(capture).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(button.disabled).toBe(true));
    expect(button.textContent).toContain("Захват…");
    await act(async () => finish({ ok: false, cancelled: true }));
    expect(button.disabled).toBe(false);
  });
});

describe("files", () => {
  const picture = new File([new Uint8Array(8)], "", { type: "image/png" });
  const report = new File(["%PDF"], "report.pdf", { type: "application/pdf" });
  const song = new File(["ID3"], "song.mp3", { type: "audio/mpeg" });
  const blob = new File([], "data.bin");

  function chips() {
    return Array.from(document.querySelectorAll(".zun-ql-att-chip"), (chip) => ({
      name: chip.querySelector(".zun-ql-att-name")?.textContent,
      thumb: chip.querySelector(".zun-ql-att-thumb")?.getAttribute("src")?.slice(0, 5) ?? null,
      size: chip.querySelector(".zun-ql-att-size")?.textContent ?? null,
    }));
  }

  it("pastes a copied picture as a chip with a thumbnail instead of text", () => {
    const { field } = setup();
    expect(fireEvent.paste(field, { clipboardData: { files: [picture], items: [] } })).toBe(false);
    expect(screen.getByLabelText("Прикреплённые вложения")).toBeTruthy();
    expect(chips()).toEqual([{ name: "Вложение", thumb: "blob:", size: "8 Б" }]);
    expect(fireEvent.paste(field, { clipboardData: { files: [], items: [] } })).toBe(true);
  });

  it("adds chosen files in order with their kinds, emptying the chooser, and removes a chip", () => {
    const { field, submitted } = setup();
    const input = document.querySelector("input[type=file]") as HTMLInputElement;
    expect(input.multiple).toBe(true);
    Object.defineProperty(input, "files", { value: [report, song, blob], configurable: true });
    fireEvent.change(input);
    expect(input.value).toBe("");
    expect(chips().map((chip) => [chip.name, chip.size])).toEqual([
      ["report.pdf", "4 Б"],
      ["song.mp3", "3 Б"],
      ["data.bin", null],
    ]);
    fireEvent.click(screen.getByLabelText("Удалить song.mp3"));
    fireEvent.keyDown(field, { key: "Enter" });
    expect(submitted[0]?.attachments.map((a) => [a.name, a.kind, a.mime, a.file, a.id.replace(/\d+-\w+$/, "")])).toEqual([
      ["report.pdf", "pdf", "application/pdf", report, "file-"],
      ["data.bin", "file", "application/octet-stream", blob, "file-"],
    ]);
  });

  it("shows the drop state while dragging and adds dropped files", () => {
    const { view } = setup();
    const root = view.container.querySelector(".zun-ql-shell")!;
    fireEvent.dragOver(root, { dataTransfer: { dropEffect: "none", files: [] } });
    expect(root.className).toBe("zun-ql-shell is-drag-over");
    fireEvent.dragLeave(root);
    expect(root.className).toBe("zun-ql-shell");
    fireEvent.dragEnter(root, { dataTransfer: { files: [] } });
    expect(fireEvent.drop(root, { dataTransfer: { files: [song] } })).toBe(false);
    expect(root.className).toBe("zun-ql-shell");
    expect(chips().map((chip) => chip.name)).toEqual(["song.mp3"]);
  });
});

describe("window", () => {
  it("names the capsule, shows the default placeholder and focuses the field on window focus", () => {
    const { field } = setup();
    expect(screen.getByRole("dialog", { name: "Быстрый запуск Zun" })).toBeTruthy();
    expect(field.placeholder).toBe(launcherPlaceholder());
    expect(document.activeElement).toBe(field);
    screen.getByText("Отправить").focus();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(field);
  });

  it.each<[string, string[], string]>([
    ["Linux x86_64", ["Tab", "Ctrl+Shift+2", "Ctrl+Enter"], "Ctrl+Enter — поручить и скрыть"],
    ["MacIntel", ["Tab", "⌘⇧2", "⌘↵"], "⌘↵ — поручить и скрыть"],
  ])("on %s names the keys printed on the keyboard", (platform, caps, inPlaceholder) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    const { field } = setup();
    expect([...document.querySelectorAll(".zun-ql-kbd")].map((kbd) => kbd.textContent)).toEqual(caps);
    expect(field.placeholder).toContain(inPlaceholder);
  });

  it("hides from the close button", async () => {
    const { onHide } = setup();
    fireEvent.click(screen.getByLabelText("Скрыть быстрый запуск"));
    expect(onHide).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(commands()).toEqual(["hide_quick_launcher"]));
  });
});
