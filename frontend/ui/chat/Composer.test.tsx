// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChosenFile, ScreenshotResult } from "../../core";
import type { Attachment, ReplyTarget } from "../outgoing";
import { ComposerHarness as Harness, newComposerRecord, type ComposerHarnessProps, type ComposerRecord } from "../../testing/ComposerHarness";
import { MAX_MESSAGE_TEXT_BYTES, MESSAGE_TOO_LONG } from "../../core/codec/messageText";
import { COMPOSER_NOTICE_MS, COMPOSER_PLACEHOLDER } from "./Composer";
import { formatBytes } from "./format";

const capture = vi.hoisted(() => ({ next: [] as Array<Promise<ScreenshotResult>>, modes: [] as string[] }));
const shell = vi.hoisted(() => ({ present: false, chosen: [] as ChosenFile[], refused: [] as Array<{ name: string; error: string; code?: string }> }));
vi.mock("../hostBridge", () => ({
  captureScreenshot: (mode: string) => {
    capture.modes.push(mode);
    return capture.next.shift() ?? Promise.resolve({ ok: false, cancelled: true });
  },
  isDesktopShell: () => shell.present,
  chooseAttachmentFiles: () => Promise.resolve({ chosen: shell.chosen, refused: shell.refused }),
}));

function setup(props: Omit<ComposerHarnessProps, "record"> = {}) {
  const record = newComposerRecord();
  const view = render(<Harness record={record} {...props} />);
  const field = screen.getByPlaceholderText(COMPOSER_PLACEHOLDER) as HTMLTextAreaElement;
  return { record, view, field };
}

const fileAttachment: Attachment = { id: "att-1", kind: "file", name: "notes.txt", mime: "text/plain", sizeBytes: 2048 };

beforeEach(() => {
  capture.next = [];
  capture.modes = [];
  shell.present = false;
  shell.chosen = [];
  shell.refused = [];
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("send keys", () => {
  type Keys = { shiftKey?: boolean; ctrlKey?: boolean; metaKey?: boolean; isComposing?: boolean };
  it.each<[string, boolean, Keys, string, Attachment[], boolean, boolean]>([
    // label, enterToSend, modifiers, text, attachments, sends, default prevented
    ["Enter sends", true, {}, "привет", [], true, true],
    ["Enter on blanks does nothing and inserts nothing", true, {}, "   ", [], false, true],
    ["Enter with only an attachment sends", true, {}, "", [fileAttachment], true, true],
    ["Shift+Enter breaks the line", true, { shiftKey: true }, "x", [], false, false],
    ["Ctrl+Enter is a line break when Enter sends", true, { ctrlKey: true }, "x", [], false, false],
    ["Enter breaks the line when it does not send", false, {}, "x", [], false, false],
    ["Ctrl+Enter sends", false, { ctrlKey: true }, "x", [], true, true],
    ["Meta+Enter sends", false, { metaKey: true }, "x", [], true, true],
    ["Ctrl+Enter on blanks does nothing", false, { ctrlKey: true }, " \n ", [], false, true],
    ["Enter during an input-method composition is left alone", true, { isComposing: true }, "x", [], false, false],
  ])("%s", (_label, enterToSend, keys, text, attachments, sends, prevented) => {
    const { record, field } = setup({ enterToSend, initialText: text, initialAttachments: attachments });
    const notPrevented = fireEvent.keyDown(field, { key: "Enter", ...keys });
    expect(record.sent).toBe(sends ? 1 : 0);
    expect(!notPrevented).toBe(prevented);
  });

  it("shows the key hint of the chosen send key", () => {
    setup({ enterToSend: true });
    expect(screen.getByText("Enter — отправить · Shift+Enter — строка · ↑ — ответ")).toBeTruthy();
    cleanup();
    setup({ enterToSend: false });
    expect(screen.getByText("⌘Enter — отправить · Enter — строка")).toBeTruthy();
  });
});

describe("a text too long to send", () => {
  it("is refused with the reason on Enter and on the button, and stays in the field", () => {
    const tooLong = "a".repeat(MAX_MESSAGE_TEXT_BYTES + 1);
    const { record, field } = setup({ initialText: tooLong });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.click(screen.getByText("Отправить"));
    expect(record.sent).toBe(0);
    expect(screen.getByRole("status").textContent).toBe(MESSAGE_TOO_LONG);
    expect(field.value).toBe(tooLong);
  });
});

describe("ArrowUp", () => {
  it.each<[string, string, { shiftKey?: boolean; altKey?: boolean }, boolean]>([
    ["quotes the last message in an empty field", "", {}, true],
    ["quotes it when only blanks are typed", "  ", {}, true],
    ["moves the caret when text is typed", "текст", {}, false],
    ["is left alone with Shift", "", { shiftKey: true }, false],
    ["is left alone with Alt", "", { altKey: true }, false],
  ])("%s", (_label, text, keys, quotes) => {
    const { record, field } = setup({ initialText: text });
    const notPrevented = fireEvent.keyDown(field, { key: "ArrowUp", ...keys });
    expect(record.replyToLast).toBe(quotes ? 1 : 0);
    expect(notPrevented).toBe(!quotes);
  });
});

describe("send and stop buttons", () => {
  it("enables sending only with text or attachments", () => {
    const { record, field } = setup();
    const send = screen.getByRole("button", { name: "Отправить" }) as HTMLButtonElement;
    expect(send.title).toBe("Отправить сообщение");
    expect(send.disabled).toBe(true);
    fireEvent.input(field, { target: { value: "  " } });
    expect(send.disabled).toBe(true);
    fireEvent.input(field, { target: { value: " да " } });
    expect(send.disabled).toBe(false);
    fireEvent.click(send);
    expect(record.sent).toBe(1);
  });

  it("shows the stop button while streaming only when it can stop", () => {
    const stop = vi.fn();
    setup({ isStreaming: true, onStopStreaming: stop, initialText: "x" });
    const button = screen.getByRole("button", { name: "Стоп" });
    expect(button.className).toBe("zun-send-btn is-stop");
    expect(button.title).toBe("Остановить генерацию");
    expect(screen.queryByRole("button", { name: "Отправить" })).toBeNull();
    fireEvent.click(button);
    expect(stop).toHaveBeenCalledTimes(1);
    cleanup();

    setup({ isStreaming: true, initialText: "x" });
    expect(screen.queryByRole("button", { name: "Стоп" })).toBeNull();
    expect(screen.getByRole("button", { name: "Отправить" })).toBeTruthy();
  });

  it("toggles the live voice and marks it during a call", () => {
    const toggle = vi.fn();
    setup({ liveVoiceActive: true, onToggleLiveVoice: toggle });
    const voice = screen.getByTitle("Переключить живой голос");
    expect(voice.classList.contains("is-live-active")).toBe(true);
    fireEvent.click(voice);
    expect(toggle).toHaveBeenCalledTimes(1);
  });
});

describe("text field", () => {
  // happy-dom does no layout: the content height here is 20 px a line.
  beforeEach(() => {
    vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      return this.value.split("\n").length * 20;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("grows with its content between 40 and 200 px", () => {
    const { field } = setup();
    expect(field.getAttribute("rows")).toBe("1");
    expect(field.style.height).toBe("40px");
    fireEvent.input(field, { target: { value: "1\n2\n3\n4\n5" } });
    expect(field.style.height).toBe("100px");
    fireEvent.input(field, { target: { value: "\n".repeat(40) } });
    expect(field.style.height).toBe("200px");
    fireEvent.input(field, { target: { value: "" } });
    expect(field.style.height).toBe("40px");
  });

  it("measures text added at its end as it stands, and holds the composer's own height while it measures the field collapsed", () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.querySelector(":scope > .zun-composer-textarea") ? 96 : 0;
    });
    const heldWhileMeasured: string[] = [];
    vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      heldWhileMeasured.push(`${this.style.height}|${this.parentElement!.style.minHeight}`);
      return this.value.split("\n").length * 20;
    });
    const { field } = setup();
    expect(heldWhileMeasured).toEqual(["auto|96px"]);
    fireEvent.input(field, { target: { value: "1\n2\n3" } });
    expect(heldWhileMeasured).toEqual(["auto|96px", "40px|"]);
    expect(field.style.height).toBe("60px");
    // Removed text may leave the field too tall: only a collapsed field shows that.
    fireEvent.input(field, { target: { value: "1\n2" } });
    expect(heldWhileMeasured).toEqual(["auto|96px", "40px|", "auto|96px"]);
    expect(field.parentElement!.style.minHeight).toBe("");
    expect(field.style.height).toBe("40px");
  });
});

describe("reply target", () => {
  it("shows the quote, cancels it and takes the focus when set", () => {
    const cancel = vi.fn();
    const record: ComposerRecord = newComposerRecord();
    const { rerender } = render(<Harness record={record} replyTo={null} onCancelReply={cancel} />);
    const field = screen.getByPlaceholderText(COMPOSER_PLACEHOLDER);
    expect(document.activeElement).not.toBe(field);

    const target: ReplyTarget = { messageId: "m1", preview: "Последний ответ" };
    rerender(<Harness record={record} replyTo={target} onCancelReply={cancel} />);
    expect(screen.getByText("↩ Ответ: Последний ответ")).toBeTruthy();
    expect(document.activeElement).toBe(field);

    const close = screen.getByRole("button", { name: "Отменить цитату" });
    expect(close.title).toBe("Отменить цитату (Esc)");
    fireEvent.click(close);
    expect(cancel).toHaveBeenCalledTimes(1);
  });
});

describe("attachment pills", () => {
  it("shows a thumbnail or a file icon, the size when known, and removes by id", () => {
    const picture: Attachment = { id: "shot-1", kind: "image", name: "Скриншот.png", mime: "image/png", sizeBytes: 0, previewUrl: "data:image/png;base64,AA==" };
    const { record, view } = setup({ initialAttachments: [picture, fileAttachment] });
    const pills = view.container.querySelectorAll(".zun-composer-att-pill");
    expect(pills).toHaveLength(2);
    expect(pills[0]?.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AA==");
    expect(pills[1]?.querySelector("img")).toBeNull();
    expect(pills[1]?.querySelector(".zun-composer-att-name")?.getAttribute("title")).toBe("notes.txt");
    expect(pills[1]?.textContent).toContain(formatBytes(2048));
    // No size for an unknown one.
    expect(pills[0]?.textContent).toBe("Скриншот.png×");

    fireEvent.click(screen.getByRole("button", { name: "Удалить Скриншот.png" }));
    expect(record.attachments.map((a) => a.id)).toEqual(["att-1"]);
  });
});

function clipboard(files: File[], items: Array<{ kind: string; file: File | null }> = []) {
  return {
    files,
    items: items.map(({ kind, file }) => ({ kind, getAsFile: () => file })),
  };
}

describe("paste", () => {
  const picture = new File([new Uint8Array(8)], "", { type: "image/png" });

  it.each([
    ["the clipboard's files", clipboard([picture])],
    ["file items when the clipboard lists no files", clipboard([], [{ kind: "string", file: null }, { kind: "file", file: picture }, { kind: "file", file: null }])],
  ])("adds %s as attachments instead of pasting", (_label, clipboardData) => {
    const { record, field } = setup();
    const notPrevented = fireEvent.paste(field, { clipboardData });
    expect(notPrevented).toBe(false);
    expect(record.attachments).toHaveLength(1);
    expect(record.attachments[0]).toMatchObject({ kind: "image", mime: "image/png", sizeBytes: 8 });
    expect(record.attachments[0]?.name).toMatch(/^screenshot-\d+\.png$/);
    expect(record.attachments[0]?.previewUrl).toMatch(/^blob:/);
  });

  it("leaves a paste of text to the field", () => {
    const { record, field } = setup();
    const notPrevented = fireEvent.paste(field, { clipboardData: clipboard([], [{ kind: "string", file: null }]) });
    expect(notPrevented).toBe(true);
    expect(record.attachments).toEqual([]);
  });
});

describe("file picker", () => {
  it("opens the hidden input and adds the same file chosen twice in a row", () => {
    const { record, view } = setup();
    const input = view.container.querySelector("input[type=file]") as HTMLInputElement;
    expect(input.multiple).toBe(true);
    const opened = vi.spyOn(input, "click").mockImplementation(() => {});
    const button = screen.getByTitle("Прикрепить файл");
    expect(button.textContent).toContain("Файл");
    fireEvent.click(button);
    expect(opened).toHaveBeenCalledTimes(1);

    const report = new File(["data"], "report.pdf", { type: "application/pdf" });
    for (let round = 0; round < 2; round++) {
      Object.defineProperty(input, "files", { value: [report], configurable: true });
      fireEvent.change(input);
      // Reset, so that the dialog reports the same choice again.
      expect(input.value).toBe("");
    }
    expect(record.attachments.map((a) => [a.name, a.kind, a.file])).toEqual([
      ["report.pdf", "pdf", report],
      ["report.pdf", "pdf", report],
    ]);
  });
});

describe("file picker in the desktop shell", () => {
  it("adds the files chosen in the desktop's dialog to be sent from disk, whatever their size", async () => {
    shell.present = true;
    shell.chosen = [
      { path: "/home/u/Загрузки/образ.iso", name: "образ.iso", sizeBytes: 20_000_000, mime: "application/x-cd-image" },
      { path: "/home/u/notes", name: "notes", sizeBytes: 0, mime: "" },
    ];
    const { record, view } = setup();
    const input = view.container.querySelector("input[type=file]") as HTMLInputElement;
    const opened = vi.spyOn(input, "click").mockImplementation(() => {});
    await act(async () => {
      fireEvent.click(screen.getByTitle("Прикрепить файл"));
    });
    expect(opened).not.toHaveBeenCalled();
    expect(record.attachments.map(({ name, localPath, sizeBytes, mime, kind, file }) => ({ name, localPath, sizeBytes, mime, kind, file }))).toEqual([
      { name: "образ.iso", localPath: "/home/u/Загрузки/образ.iso", sizeBytes: 20_000_000, mime: "application/x-cd-image", kind: "file", file: undefined },
      { name: "notes", localPath: "/home/u/notes", sizeBytes: 0, mime: "application/octet-stream", kind: "file", file: undefined },
    ]);
  });

  it("names at the composer every chosen file it could not attach, with why, until closed, and adds the others", async () => {
    shell.present = true;
    shell.chosen = [{ path: "/home/u/a.txt", name: "a.txt", sizeBytes: 1, mime: "text/plain" }];
    shell.refused = [
      { name: "b.txt", error: "Too many open files", code: "EMFILE" },
      { name: "c.txt", error: "No such file or directory", code: "ENOENT" },
      { name: "d.txt", error: "Something odd" },
    ];
    const { record } = setup();
    await act(async () => {
      fireEvent.click(screen.getByTitle("Прикрепить файл"));
    });
    expect(record.attachments.map((attachment) => attachment.name)).toEqual(["a.txt"]);
    const list = screen.getByRole("alert");
    expect(list.textContent).toContain("Не прикреплено файлов: 3");
    expect([...list.querySelectorAll("li")].map((item) => item.textContent)).toEqual([
      "«b.txt»: открыто слишком много файлов",
      "«c.txt»: файла больше нет",
      "«d.txt»: Ошибка: Something odd",
    ]);
    // Still named long after a notice would have gone.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, COMPOSER_NOTICE_MS + 100));
    });
    expect(screen.getByRole("alert")).toBe(list);
    fireEvent.click(screen.getByLabelText("Закрыть список неприкреплённых файлов"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("adds nothing when the dialog is cancelled", async () => {
    shell.present = true;
    const { record } = setup();
    await act(async () => {
      fireEvent.click(screen.getByTitle("Прикрепить файл"));
    });
    expect(record.attachments).toEqual([]);
  });
});

describe("drop", () => {
  const report = new File(["%PDF"], "report.pdf", { type: "application/pdf" });

  it("accepts a drag as a copy", () => {
    const { view } = setup();
    const wrap = view.container.querySelector(".zun-composer-wrap")!;
    const dataTransfer = { dropEffect: "none", files: [] };
    expect(fireEvent.dragOver(wrap, { dataTransfer })).toBe(false);
    const event = new Event("dragover", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
    wrap.dispatchEvent(event);
    expect(dataTransfer.dropEffect).toBe("copy");
  });

  it("adds dropped files itself and keeps the drop from the chat behind it", () => {
    const behind = vi.fn();
    const { record, view } = setup();
    view.container.addEventListener("drop", behind);
    const notPrevented = fireEvent.drop(view.container.querySelector(".zun-composer")!, { dataTransfer: { files: [report] } });
    expect(notPrevented).toBe(false);
    expect(behind).not.toHaveBeenCalled();
    expect(record.attachments).toHaveLength(1);
    expect(record.attachments[0]).toMatchObject({ name: "report.pdf", mime: "application/pdf", kind: "pdf", sizeBytes: 4 });
    expect(record.attachments[0]?.id).toMatch(/^drop-\d+-0$/);
    expect(record.attachments[0]?.file).toBe(report);
  });

  it("hands dropped files to the workspace when it routes drops", () => {
    const onDropFiles = vi.fn();
    const { record, view } = setup({ onDropFiles });
    fireEvent.drop(view.container.querySelector(".zun-composer-wrap")!, { dataTransfer: { files: [report] } });
    expect(onDropFiles).toHaveBeenCalledWith([{ name: "report.pdf", mime: "application/pdf", sizeBytes: 4, previewUrl: undefined, file: report }]);
    expect(record.attachments).toEqual([]);
  });

  it("does nothing for a drop without files", () => {
    const onDropFiles = vi.fn();
    const { view } = setup({ onDropFiles });
    fireEvent.drop(view.container.querySelector(".zun-composer-wrap")!, { dataTransfer: { files: [] } });
    expect(onDropFiles).not.toHaveBeenCalled();
  });
});

function captured(path: string): ScreenshotResult {
  return { ok: true, path, width: 4, height: 4, sizeBytes: 99, sha256: "00", mime: "image/png", base64Preview: "AAAA" };
}

describe("screen capture", () => {
  const shotButton = () => screen.getByTitle("Сделать скриншот области");
  const noticeText = () => screen.queryByRole("status")?.textContent ?? null;

  it("attaches an area capture", async () => {
    const { record } = setup();
    capture.next.push(Promise.resolve(captured("/tmp/.tmpAAAAAA.png")));
    expect(shotButton().textContent).toContain("+ Скриншот");
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(capture.modes).toEqual(["region"]);
    expect(record.attachments).toHaveLength(1);
    expect(record.attachments[0]).toMatchObject({ kind: "image", localPath: "/tmp/.tmpAAAAAA.png", previewUrl: "data:image/png;base64,AAAA", sizeBytes: 99 });
    expect(record.attachments[0]?.name).toMatch(/^Скриншот \d\d:\d\d:\d\d\.png$/);
  });

  it("is silent for a cancelled selection and shows a failure for 3.2 s", async () => {
    vi.useFakeTimers();
    const { record } = setup();
    capture.next.push(Promise.resolve({ ok: false, cancelled: true }));
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(noticeText()).toBeNull();

    capture.next.push(Promise.resolve({ ok: false, error: "Нет инструмента захвата экрана" }));
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(noticeText()).toBe("Нет инструмента захвата экрана");
    await act(async () => {
      vi.advanceTimersByTime(3199);
    });
    expect(noticeText()).toBe("Нет инструмента захвата экрана");
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(noticeText()).toBeNull();
    expect(record.attachments).toEqual([]);
  });

  it("lets a newer notice replace an older one without the older timer clearing it", async () => {
    vi.useFakeTimers();
    setup();
    capture.next.push(Promise.resolve({ ok: false, error: "первая" }));
    await act(async () => {
      fireEvent.click(shotButton());
    });
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    capture.next.push(Promise.resolve({ ok: false, error: "вторая" }));
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(noticeText()).toBe("вторая");
    await act(async () => {
      vi.advanceTimersByTime(1200);
    });
    expect(noticeText()).toBe("вторая");
    await act(async () => {
      vi.advanceTimersByTime(2000);
    });
    expect(noticeText()).toBeNull();
  });

  it("handles each of two overlapping captures when it arrives", async () => {
    const { record } = setup();
    let finishFirst: (result: ScreenshotResult) => void = () => {};
    capture.next.push(new Promise((resolve) => (finishFirst = resolve)));
    capture.next.push(Promise.resolve(captured("/tmp/.tmpSECOND.png")));
    await act(async () => {
      fireEvent.click(shotButton());
    });
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(record.attachments.map((a) => a.localPath)).toEqual(["/tmp/.tmpSECOND.png"]);
    await act(async () => {
      finishFirst(captured("/tmp/.tmpFIRST.png"));
    });
    expect(record.attachments.map((a) => a.localPath)).toEqual(["/tmp/.tmpSECOND.png", "/tmp/.tmpFIRST.png"]);
  });

  it("only awaits a capture the workspace provides, showing its failure", async () => {
    const onCaptureScreenshot = vi.fn().mockRejectedValueOnce(new Error("Захват занят")).mockResolvedValue(undefined);
    const { record } = setup({ onCaptureScreenshot });
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(noticeText()).toBe("Захват занят");
    await act(async () => {
      fireEvent.click(shotButton());
    });
    expect(onCaptureScreenshot).toHaveBeenCalledTimes(2);
    expect(capture.modes).toEqual([]);
    expect(record.attachments).toEqual([]);
  });
});
