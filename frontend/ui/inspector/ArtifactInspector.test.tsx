// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, type FakeAnswer, type FakeShell } from "../../testing/fakeShell";
import type { BackgroundTask } from "../snapshot";
import { ArtifactInspector, type ArtifactInspectorProps } from "./ArtifactInspector";
import type { Artifact, SessionFile } from "./artifacts";
import type { InspectorTab } from "./format";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "../../core/platformPorts";
import { createObjectUrl } from "../attachmentSources";
import { MARKS_PER_CHARACTER } from "../chat/drawnText";
import { MESSAGE_ELEMENT_BUDGET } from "../chat/messageBudget";
import { base64ToBytes } from "../../core/base64";

const code: Artifact = { id: "m1-0", kind: "code", title: "main.py", language: "python", content: "def f():\n\n    return 1", createdAt: 1 };
const diff: Artifact = {
  id: "m1-1",
  kind: "diff",
  title: "diff",
  content: "@@ -1,3 +1,5 @@\n ctx\n-old\n+new1\n+new2\n+new3\n",
  createdAt: 1,
};
const table: Artifact = { id: "m2-0", kind: "table", title: "Таблица", content: "| a | b | c |\n|---|:--:|--:|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |", createdAt: 2 };
const html: Artifact = {
  id: "m3-0",
  kind: "html",
  title: "Схема",
  content: '<div onclick="steal()">x</div><script>alert(1)</script>',
  createdAt: 3,
};
const image: Artifact = { id: "img", kind: "image", title: "Картинка", content: "data:image/png;base64,AAAA", createdAt: 4 };
const markdown: Artifact = {
  id: "md",
  kind: "markdown",
  title: "README",
  content: "# Заголовок\n\nТекст с `кодом`, **жирным** и [ссылкой](https://example.org).\n\n- один\n- два",
  createdAt: 5,
};

const files: SessionFile[] = [
  { id: "f1", name: "photo.PNG", mime: "image/png", sizeBytes: 2048, direction: "in", createdAt: 1_700_000_000_000, sha256: "abcdef0123456789abcdef0123456789" },
  { id: "f2", name: "shot.jpg", mime: "image/jpeg", sizeBytes: 10, direction: "out", createdAt: 1_700_000_000_000, sha256: "ffff" },
  { id: "f3", name: "notes.txt", mime: "text/plain", sizeBytes: 10, direction: "out", createdAt: 0, localPath: "/tmp/notes.txt" },
  { id: "f4", name: "report.pdf", mime: "application/octet-stream", sizeBytes: 1, direction: "in", createdAt: 0 },
];

const tasks: BackgroundTask[] = [
  { id: "t1", name: "indexer", kind: "process", status: "running", pid: 4242, uptimeSec: 3_700, summary: "Индексация" },
  { id: "t2", name: "nightly", kind: "cron", status: "scheduled", schedule: "0 3 * * *", lastRunAt: 1_700_000_000_000 },
  { id: "t3", name: "helper", kind: "subagent", status: "running" },
  { id: "t4", name: "old", kind: "process", status: "failed" },
];

let shell: FakeShell | null = null;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  shell = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount(props: Partial<ArtifactInspectorProps> = {}) {
  const onClose = vi.fn();
  const onSelectArtifact = vi.fn();
  const all: ArtifactInspectorProps = { artifacts: [code], onClose, onSelectArtifact, ...props };
  const view = render(<ArtifactInspector {...all} />);
  const rerender = (next: Partial<ArtifactInspectorProps>) => view.rerender(<ArtifactInspector {...all} {...next} />);
  return { ...view, onClose, onSelectArtifact, rerender };
}

const tab = (label: string) => screen.getByRole("tab", { name: new RegExp(`^${label}`) });
const activeTab = () => document.querySelector(".zun-ins-tabs .is-active")?.textContent;
const toastText = () => screen.queryByRole("status")?.textContent || null;
const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

function stubClipboard(result: "ok" | "fail") {
  const writeText = vi.fn(() => (result === "ok" ? Promise.resolve() : Promise.reject(new Error("denied"))));
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  document.execCommand = vi.fn(() => false);
  return writeText;
}

describe("header and switcher", () => {
  it.each([
    [[code], 0],
    [[code, diff], 2],
  ])("shows one chip per artifact only when there are several", (artifacts, chips) => {
    mount({ artifacts });
    expect(document.querySelectorAll(".zun-ins-art-chip")).toHaveLength(chips);
    expect(document.querySelector(".zun-ins-count-pill")?.textContent).toBe(String(artifacts.length));
  });

  it("marks the current chip and selects another on click", () => {
    const { onSelectArtifact } = mount({ artifacts: [code, diff], selectedArtifactId: diff.id });
    const active = document.querySelector(".zun-ins-art-chip.is-active");
    expect(active?.textContent).toBe("diff");
    fireEvent.click(screen.getByRole("tab", { name: "main.py" }));
    expect(onSelectArtifact).toHaveBeenCalledWith(code);
  });

  it("counts files and running tasks on their tabs", () => {
    mount({ files, tasks });
    expect(tab("Файлы сессии").querySelector(".zun-ins-tab-badge")?.textContent).toBe("4");
    expect(tab("Процессы и Cron").querySelector(".zun-ins-tab-badge.is-running")?.textContent).toBe("2");
  });

  it("has no pill, switcher or badges for an empty session", () => {
    mount({ artifacts: [] });
    expect(document.querySelector(".zun-ins-count-pill, .zun-ins-artifact-switcher, .zun-ins-tab-badge")).toBeNull();
    expect(screen.getByText("Нет выбранного артефакта")).toBeTruthy();
  });
});

describe("current artifact and tab", () => {
  it.each<[string, Partial<ArtifactInspectorProps>, string]>([
    ["the object wins over the id", { selectedArtifact: table, selectedArtifactId: diff.id }, "ТАБЛИЦА"],
    ["the id within the list", { selectedArtifactId: diff.id }, "DIFF"],
    ["an unknown id falls back to the first", { selectedArtifactId: "gone" }, "PYTHON"],
  ])("%s", (_name, props, badge) => {
    mount({ artifacts: [code, diff], ...props });
    expect(document.querySelector(".zun-ins-lang-badge")?.textContent).toBe(badge);
  });

  it("opens a preview kind on the preview tab and a diff back on the code tab", () => {
    const { rerender } = mount({ artifacts: [html, diff], selectedArtifactId: html.id });
    expect(activeTab()).toBe("Схемы и Превью");
    rerender({ artifacts: [html, diff], selectedArtifactId: diff.id });
    expect(activeTab()).toBe("Код и Diff");
  });

  it("leaves a controlled tab where the caller keeps it", () => {
    const onTabChange = vi.fn();
    const { rerender } = mount({ artifacts: [html, diff], selectedArtifactId: html.id, activeTab: "preview", onTabChange });
    rerender({ artifacts: [html, diff], selectedArtifactId: diff.id, activeTab: "preview", onTabChange });
    expect(activeTab()).toBe("Схемы и Превью");
    fireEvent.click(tab("Файлы сессии"));
    expect(onTabChange).toHaveBeenCalledWith<[InspectorTab]>("files");
    expect(activeTab()).toBe("Схемы и Превью");
  });

  it("keeps the files tab when new messages leave the first artifact the same", () => {
    const { rerender } = mount({ artifacts: [code] });
    fireEvent.click(tab("Файлы сессии"));
    rerender({ artifacts: [{ ...code }, diff] });
    expect(activeTab()).toBe("Файлы сессии");
  });

  it("switches to the code tab from a preview's source button", () => {
    mount({ artifacts: [html] });
    fireEvent.click(screen.getByRole("button", { name: "Исходник" }));
    expect(activeTab()).toBe("Код и Diff");
  });
});

describe("code tab", () => {
  it("shows a diff's counts and one numbered row per line", () => {
    mount({ artifacts: [diff] });
    expect(document.querySelector(".zun-ins-diff-stats")?.textContent).toBe("+3 / -1");
    const rows = [...document.querySelectorAll(".zun-ins-diff-row")].map((row) => [
      row.className,
      ...[...row.children].map((cell) => cell.textContent),
    ]);
    expect(rows.slice(0, 4)).toEqual([
      ["zun-ins-diff-row is-hunk", "", "", "@@ -1,3 +1,5 @@"],
      ["zun-ins-diff-row is-context", "1", "1", " ctx"],
      ["zun-ins-diff-row is-del", "2", "", "-old"],
      ["zun-ins-diff-row is-add", "", "2", "+new1"],
    ]);
  });

  it("shows a table with a row number column and no wrap button", () => {
    mount({ artifacts: [table] });
    expect(screen.queryByRole("button", { name: "Перенос" })).toBeNull();
    expect(document.querySelector(".zun-ins-sub-badge")?.textContent).toBe("2 строк · 3 кол.");
    // It scrolls sideways: a Tab stop with a name, as code blocks are.
    expect(screen.getByRole("group", { name: "Таблица в инспекторе: a, b, c" }).tabIndex).toBe(0);
    const head = [...document.querySelectorAll(".zun-ins-wide-table th")].map((cell) => cell.textContent);
    expect(head).toEqual(["#", "a", "b", "c"]);
    const firstRow = [...document.querySelectorAll(".zun-ins-wide-table tbody tr")[0]!.children] as HTMLElement[];
    expect(firstRow.map((cell) => [cell.textContent, cell.style.textAlign])).toEqual([
      ["1", ""],
      ["1", "left"],
      ["2", "center"],
      ["3", "right"],
    ]);
  });

  it("numbers highlighted lines, leaves plain text unclassed and toggles wrapping", () => {
    mount({ artifacts: [code] });
    const lines = document.querySelectorAll(".zun-ins-code-line");
    expect([...lines].map((line) => line.querySelector(".zun-ins-line-num")?.textContent)).toEqual(["1", "2", "3"]);
    expect(lines[0]!.querySelector(".zun-tok-keyword")?.textContent).toBe("def");
    expect(lines[1]!.querySelector(".zun-ins-line-code")?.textContent).toBe(" ");
    expect(lines[0]!.querySelector(".zun-ins-line-code")!.querySelectorAll("span:not([class])")).toHaveLength(0);
    const wrap = screen.getByRole("button", { name: "Перенос" });
    expect(wrap.title).toBe("Переключение переноса строк");
    const lineCode = () => document.querySelector<HTMLElement>(".zun-ins-line-code")!.style.whiteSpace;
    expect(lineCode()).toBe("pre");
    fireEvent.click(wrap);
    expect(wrap.classList.contains("is-active")).toBe(true);
    expect(lineCode()).toBe("pre-wrap");
  });
});

describe("preview tab", () => {
  it("counts what the sanitizer blocked and frames the result in an empty sandbox", () => {
    mount({ artifacts: [html] });
    expect(screen.getByText(/Песочница активна \(без скриптов и сети\)/)).toBeTruthy();
    expect(document.querySelector(".zun-ins-sandbox-stripped")?.textContent).toBe("Заблокировано: 2");
    const frame = document.querySelector("iframe.zun-ins-sandbox-frame")!;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("title")).toBe("Схема");
    const srcdoc = frame.getAttribute("srcdoc") ?? (frame as HTMLIFrameElement).srcdoc;
    expect(srcdoc).toContain("Content-Security-Policy");
    expect(srcdoc).not.toContain("<script");
    expect(srcdoc).not.toContain("onclick");
  });

  it("shows no blocked count for clean markup", () => {
    mount({ artifacts: [{ ...html, content: "<b>ok</b>" }] });
    expect(document.querySelector(".zun-ins-sandbox-stripped")).toBeNull();
  });

  // A step is a share of the picture's own width: 100% is its real size.
  it.each<[string, string, string]>([
    ["150%", "480px", ""],
    ["100%", "320px", ""],
    ["По ширине", "", "100%"],
  ])("zoom %s", (button, width, maxWidth) => {
    mount({ artifacts: [image] });
    const loaded = document.querySelector<HTMLImageElement>(".zun-ins-image-img")!;
    Object.defineProperty(loaded, "naturalWidth", { value: 320 });
    fireEvent.load(loaded);
    fireEvent.click(screen.getByRole("button", { name: "150%" }));
    fireEvent.click(screen.getByRole("button", { name: button }));
    const picture = document.querySelector<HTMLImageElement>(".zun-ins-image-img")!;
    expect(picture.getAttribute("src")).toBe(image.content);
    expect(picture.alt).toBe("Картинка");
    expect(picture.style.width).toBe(width);
    expect(picture.style.maxWidth).toBe(maxWidth || "none");
    expect(screen.getByRole("button", { name: button }).classList.contains("is-active")).toBe(true);
  });

  it("starts images fitted to the width", () => {
    mount({ artifacts: [image] });
    expect(screen.getByTitle("Подогнать по ширине").classList.contains("is-active")).toBe(true);
  });

  it("renders markdown headings, inline marks and safe links", () => {
    mount({ artifacts: [markdown] });
    const heading = document.querySelector("h1")!;
    expect(heading.className).toBe("zun-ins-md-h zun-ins-md-h1");
    expect(document.querySelector(".zun-ins-md-inline-code")?.textContent).toBe("кодом");
    expect(document.querySelector("strong")?.textContent).toBe("жирным");
    const link = document.querySelector<HTMLAnchorElement>("a.zun-ins-md-link")!;
    expect([link.getAttribute("href"), link.target, link.rel]).toEqual(["https://example.org", "_blank", "noopener noreferrer"]);
    expect([...document.querySelectorAll(".zun-ins-md-list li")].map((item) => item.textContent)).toEqual(["один", "два"]);
  });

  it("embeds a PDF, with no frame fallback for an address that is not the page's own", () => {
    mount({ artifacts: [{ id: "p", kind: "pdf", title: "doc.pdf", content: "/tmp/doc.pdf", createdAt: 1 }] });
    const embedded = document.querySelector("object.zun-ins-pdf-frame")!;
    expect([embedded.getAttribute("type"), embedded.getAttribute("data")]).toEqual(["application/pdf", "/tmp/doc.pdf"]);
    expect(embedded.querySelector("iframe")).toBeNull();
    expect(screen.getByRole("button", { name: "Сохранить файл" })).toBeTruthy();
  });

  it("offers the previewable artifacts when the current one has no preview", () => {
    const { onSelectArtifact } = mount({ artifacts: [code, image, diff], activeTab: "preview" });
    expect(screen.getByText("Текущий артефакт открыт на вкладке «Код и Diff»")).toBeTruthy();
    expect(document.querySelector(".zun-ins-empty p")?.textContent).toBe(
      "«main.py» имеет тип code. Выберите HTML/SVG-схему, Markdown, изображение или PDF для визуального превью.",
    );
    const offered = [...document.querySelectorAll(".zun-ins-quick-list button")];
    expect(offered.map((button) => button.textContent)).toEqual(["Картинка"]);
    fireEvent.click(offered[0]!);
    expect(onSelectArtifact).toHaveBeenCalledWith(image);
  });
});

describe("closing", () => {
  it.each<[string, () => Element | Window, number]>([
    ["the window", () => window, 1],
    ["a button", () => screen.getByRole("button", { name: "Закрыть Инспектор" }), 1],
    ["the file search field", () => screen.getByLabelText("Поиск файлов сессии"), 0],
  ])("Escape from %s", (_name, target, closes) => {
    const { onClose } = mount({ files, activeTab: "files" });
    fireEvent.keyDown(target(), { key: "Escape", bubbles: true });
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it("leaves Escape to a dialog open above the workspace", () => {
    const { onClose } = mount();
    const dialog = document.createElement("div");
    dialog.setAttribute("aria-modal", "true");
    document.body.appendChild(dialog);
    fireEvent.keyDown(window, { key: "Escape" });
    dialog.remove();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("files tab", () => {
  const names = () => [...document.querySelectorAll(".zun-ins-card-title")].map((title) => title.textContent);

  it("filters by class and by a query over name, media type and digest in any case", () => {
    mount({ files, activeTab: "files" });
    fireEvent.click(screen.getByRole("button", { name: "Изображения" }));
    expect(names()).toEqual(["photo.PNG", "shot.jpg"]);
    const search = screen.getByPlaceholderText("Поиск по имени или SHA-256…");
    for (const [query, expected] of [
      ["PNG", ["photo.PNG"]],
      ["IMAGE/JPEG", ["shot.jpg"]],
      ["ABCDEF01", ["photo.PNG"]],
    ] as const) {
      fireEvent.input(search, { target: { value: query } });
      expect(names()).toEqual(expected);
    }
    fireEvent.input(search, { target: { value: "nothing" } });
    expect(screen.getByText("Файлы не найдены")).toBeTruthy();
    expect(screen.getByText("Попробуйте сбросить фильтр или изменить поисковый запрос.")).toBeTruthy();
  });

  it("tells an empty session apart from an empty filter", () => {
    mount({ activeTab: "files" });
    expect(screen.getByText("В этой сессии пока нет входящих или исходящих файлов.")).toBeTruthy();
  });

  it("describes a file on its card", () => {
    mount({ files: [files[0]!], activeTab: "files" });
    const badge = document.querySelector(".zun-ins-dir-badge")!;
    expect([badge.className, badge.getAttribute("title"), badge.textContent]).toEqual(["zun-ins-dir-badge is-in", "Входящий файл", "Входящий"]);
    expect(screen.getByText("2.0 КБ")).toBeTruthy();
    const sha = document.querySelector(".zun-ins-sha-badge")!;
    expect(sha.getAttribute("title")).toBe("SHA-256: abcdef0123456789abcdef0123456789 (нажмите, чтобы скопировать)");
    expect(sha.textContent).toBe("SHA-256 abcdef01…456789");
  });

  it("copies the whole digest and marks only that badge for 1.8 s", async () => {
    vi.useFakeTimers();
    const writeText = stubClipboard("ok");
    mount({ files, activeTab: "files" });
    const badges = () => [...document.querySelectorAll(".zun-ins-sha-badge")];
    fireEvent.click(badges()[0]!);
    await flush();
    expect(writeText).toHaveBeenCalledWith("abcdef0123456789abcdef0123456789");
    expect(badges().map((badge) => badge.querySelector("svg") !== null)).toEqual([true, false]);
    act(() => void vi.advanceTimersByTime(1_799));
    expect(badges()[0]!.querySelector("svg")).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(badges()[0]!.querySelector("svg")).toBeNull();
  });

  it("shows no mark when copying fails", async () => {
    stubClipboard("fail");
    mount({ files, activeTab: "files" });
    fireEvent.click(document.querySelector(".zun-ins-sha-badge")!);
    await flush();
    expect(document.querySelector(".zun-ins-sha-badge svg")).toBeNull();
  });

  it.each<[string, SessionFile, Partial<Artifact>, InspectorTab]>([
    ["an image", files[0]!, { kind: "image", content: "Файл: photo.PNG (2.0 КБ)", filePath: "photo.PNG" }, "preview"],
    ["a pdf by name", files[3]!, { kind: "pdf" }, "preview"],
    ["a text file on disk", files[2]!, { kind: "markdown", content: "/tmp/notes.txt", filePath: "/tmp/notes.txt" }, "preview"],
    [
      "a code file",
      { ...files[2]!, id: "c", name: "x.ts", mime: "", localPath: undefined },
      { id: "archive-c", kind: "code", title: "x.ts" },
      "code",
    ],
  ])("previews %s as an artifact", (_name, file, expected, expectedTab) => {
    const { onSelectArtifact } = mount({ artifacts: [], files: [file], activeTab: undefined });
    fireEvent.click(tab("Файлы сессии"));
    fireEvent.click(screen.getByRole("button", { name: "Открыть превью" }));
    expect(onSelectArtifact).toHaveBeenCalledWith(expect.objectContaining({ id: `archive-${file.id}`, title: file.name, ...expected }));
    expect(activeTab()).toBe(expectedTab === "preview" ? "Схемы и Превью" : "Код и Diff");
  });

  it("hands the preview to the caller when it supplies one", () => {
    const onPreviewArchiveFile = vi.fn();
    const { onSelectArtifact } = mount({ files, activeTab: "files", onPreviewArchiveFile });
    fireEvent.click(screen.getAllByRole("button", { name: "Открыть превью" })[1]!);
    expect(onPreviewArchiveFile).toHaveBeenCalledWith(files[1]);
    expect(onSelectArtifact).not.toHaveBeenCalled();
  });

  it.each<[string, () => Promise<boolean>, string | null]>([
    ["saved", () => Promise.resolve(true), "Сохранено: photo.PNG"],
    ["cancelled", () => Promise.resolve(false), null],
    ["failed", () => Promise.reject(new Error("Агент не подключён")), "Не удалось сохранить: Агент не подключён"],
  ])("reports a caller's session-file save only when %s", async (_name, answer, toast) => {
    const onSaveArchiveFile = vi.fn(answer);
    mount({ files, activeTab: "files", onSaveArchiveFile });
    fireEvent.click(screen.getAllByRole("button", { name: "Сохранить на диск" })[0]!);
    await flush();
    expect(onSaveArchiveFile).toHaveBeenCalledWith(files[0]);
    expect(toastText()).toBe(toast);
  });

  it("says on the card why a session file's save failed, in words, until it is saved again", async () => {
    vi.useFakeTimers();
    const answers = [() => Promise.reject(new Error("offline")), () => Promise.resolve(true)];
    const onSaveArchiveFile = vi.fn(() => answers.shift()!());
    mount({ files, activeTab: "files", onSaveArchiveFile });
    fireEvent.click(screen.getAllByRole("button", { name: "Сохранить на диск" })[1]!);
    await flush();
    // Long after the toast has gone, on that file's card alone.
    act(() => void vi.advanceTimersByTime(10_000));
    const cards = [...document.querySelectorAll(".zun-ins-card")];
    expect(cards[1]!.querySelector("[role=alert]")?.textContent).toBe("Не удалось сохранить: связь с агентом прервалась");
    expect(cards.filter((card) => card.querySelector("[role=alert]") !== null)).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "Сохранить на диск" })).toHaveLength(files.length);

    fireEvent.click(screen.getAllByRole("button", { name: "Сохранить на диск" })[1]!);
    await flush();
    expect(document.querySelector(".zun-ins-card [role=alert]")).toBeNull();
  });

  it("shows a session file's save at work at once, takes no second click until it ends, and keeps the keyboard on its button", async () => {
    let finish!: (saved: boolean) => void;
    const onSaveArchiveFile = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
    mount({ files, activeTab: "files", onSaveArchiveFile });
    const save = screen.getAllByRole("button", { name: "Сохранить на диск" })[0]!;
    save.focus();
    fireEvent.click(save);
    const busy = screen.getByRole("button", { name: "Сохранение…" });
    expect(busy).toBe(save);
    expect(busy.getAttribute("aria-busy")).toBe("true");
    expect(busy.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(busy);
    expect(onSaveArchiveFile).toHaveBeenCalledTimes(1);
    finish(true);
    await waitFor(() => expect(toastText()).toBe("Сохранено: photo.PNG"));
    expect(screen.queryByRole("button", { name: "Сохранение…" })).toBeNull();
    expect(document.activeElement).toBe(save);
  });

  it("offers a preview only of a file that has one to show", () => {
    const offered = (file: Partial<SessionFile>) => {
      cleanup();
      mount({ files: [{ ...files[2]!, localPath: undefined, ...file }], activeTab: "files" });
      return screen.queryByRole("button", { name: "Открыть превью" }) !== null;
    };
    const cases: [Partial<SessionFile>, boolean][] = [
      [{ name: "photo.png", mime: "" }, true],
      [{ name: "report.pdf", mime: "application/octet-stream" }, true],
      [{ name: "main.rs", mime: "" }, true],
      [{ name: "notes.md", mime: "" }, true],
      [{ name: "README", mime: "text/plain" }, true],
      [{ name: "archive.zip", mime: "application/zip" }, false],
      [{ name: "data.bin", mime: "application/octet-stream" }, false],
      [{ name: "setup.exe", mime: "" }, false],
    ];
    expect(cases.map(([file]) => offered(file))).toEqual(cases.map(([, shown]) => shown));
  });

  const NOTES = Buffer.from([0, 0xff, ...Buffer.from(" заметки")]).toString("base64");

  it("saves a downloaded session file natively with the bytes at its local path", async () => {
    shell = installFakeShell({ answers: { save_artifact_file: { result: "/home/u/notes.txt" } } });
    setPlatformPorts(createMemoryPlatformPorts());
    await platformPorts.files.writeChunk("/tmp/notes.txt", 0, base64ToBytes(NOTES), true);
    mount({ files, activeTab: "files" });
    // A reader announces what is put into a live region that was there already.
    const region = screen.getByRole("status");
    fireEvent.click(screen.getAllByRole("button", { name: "Сохранить на диск" })[2]!);
    await waitFor(() => expect(toastText()).toBe("Сохранено: notes.txt"));
    expect(screen.getByRole("status")).toBe(region);
    expect(shell.calls.map((call) => call.args)).toEqual([{ defaultName: "notes.txt", contentBase64: NOTES }]);
  });

  it.each<[string, number, string]>([
    ["one never downloaded", 3, "Не удалось сохранить: Файл ещё не скачан на этот компьютер"],
    ["one whose local copy is gone", 2, "Не удалось прочитать файл: file_not_found"],
  ])("fails visibly for %s and writes nothing", async (_name, index, toast) => {
    shell = installFakeShell({ answers: { save_artifact_file: { result: "/x" } } });
    setPlatformPorts(createMemoryPlatformPorts());
    mount({ files, activeTab: "files" });
    fireEvent.click(screen.getAllByRole("button", { name: "Сохранить на диск" })[index]!);
    await waitFor(() => expect(toastText()).toBe(toast));
    expect(shell.calls).toEqual([]);
  });

  it("saves a session file's preview as the file, not as its caption", async () => {
    const onSaveArchiveFile = vi.fn(() => Promise.resolve(true));
    const preview: Artifact = { id: "archive-f4", kind: "pdf", title: "report.pdf", content: "Файл: report.pdf (1 Б)", createdAt: 0 };
    mount({ artifacts: [preview], files, onSaveArchiveFile });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить файл" }));
    await waitFor(() => expect(toastText()).toBe("Сохранено: report.pdf"));
    expect(onSaveArchiveFile).toHaveBeenCalledWith(files[3]);
  });
});

describe("saving the bytes behind an address", () => {
  const bytes = Uint8Array.of(0, 1, 0xfe, 0xff, 0x25);
  const b64 = Buffer.from(bytes).toString("base64");

  it.each<[string, () => Promise<Artifact>]>([
    ["an object address, read from its Blob", async () => ({ id: "b", kind: "image", title: "фото.png", content: createObjectUrl(new Blob([bytes])), createdAt: 1 })],
    ["a percent-encoded data address", async () => ({ id: "p", kind: "pdf", title: "doc.pdf", content: "data:application/pdf,%00%01%FE%FF%25", createdAt: 1 })],
    ["a lenient base64 data address", async () => ({ id: "d", kind: "image", title: "фото.png", content: "data:image/png;base64,AAH+\n/yU", createdAt: 1 })],
    [
      "a local path, read through the file ports",
      async () => {
        await platformPorts.files.writeChunk("zun-agents/a/p.png", 0, base64ToBytes(b64), true);
        return { id: "l", kind: "image", title: "фото.png", content: "zun-agents/a/p.png", createdAt: 1 };
      },
    ],
  ])("saves %s", async (_name, make) => {
    shell = installFakeShell({ answers: { save_artifact_file: { result: "/home/u/file" } } });
    setPlatformPorts(createMemoryPlatformPorts());
    const artifact = await make();
    mount({ artifacts: [artifact], activeTab: "code" });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить на диск" }));
    await waitFor(() => expect(toastText()).toMatch(/^Сохранено: /));
    expect(shell.calls.map((call) => (call.args as { contentBase64: string }).contentBase64)).toEqual([b64]);
  });

  it("refuses an image at a web address instead of saving the address", async () => {
    shell = installFakeShell({ answers: { save_artifact_file: { result: "/x" } } });
    const remote: Artifact = { id: "r", kind: "image", title: "x.png", content: "https://example.test/x.png", createdAt: 1 };
    mount({ artifacts: [remote], activeTab: "code" });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить на диск" }));
    await waitFor(() => expect(toastText()).toBe("Не удалось сохранить: адрес файла не поддерживается"));
    expect(shell.calls).toEqual([]);
  });
});

describe("saving and copying artifacts", () => {
  it.each<[string, Artifact, string]>([
    ["a code file by its title", code, "main.py"],
    ["a table with the csv extension", table, "Таблица.csv"],
    ["a title that would read otherwise without its override", { ...code, title: "отчёт\u202etxt.exe" }, "отчётtxt.exe"],
  ])("offers %s", async (_name, artifact, name) => {
    shell = installFakeShell({ answers: { save_artifact_file: { result: `/home/u/${name}` } } });
    mount({ artifacts: [artifact] });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить на диск" }));
    await flush();
    expect(shell.calls).toEqual([
      { command: "save_artifact_file", args: { defaultName: name, contentBase64: Buffer.from(artifact.content).toString("base64") } },
    ]);
    expect(toastText()).toBe(`Сохранено: ${name}`);
  });

  it.each<[string, FakeAnswer, string | null]>([
    ["nothing after a cancelled dialog", { result: null }, null],
    ["the reason of a failed command", { error: "disk full" }, "Не удалось сохранить: disk full"],
  ])("shows %s", async (_name, answer, toast) => {
    shell = installFakeShell({ answers: { save_artifact_file: answer } });
    mount({ artifacts: [code] });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить на диск" }));
    await flush();
    expect(shell.calls).toHaveLength(1);
    expect(toastText()).toBe(toast);
  });

  it("lets the caller save and says so only for a saved path", async () => {
    shell = installFakeShell();
    const onSaveArtifact = vi.fn(() => Promise.resolve("/home/u/x.png"));
    mount({ artifacts: [image], onSaveArtifact });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await flush();
    expect(onSaveArtifact).toHaveBeenCalledWith(image);
    expect(shell.calls).toEqual([]);
    expect(toastText()).toBe("Сохранено");
  });

  it.each<[string, () => Promise<unknown>, string | null]>([
    ["nothing when the caller's save was cancelled", () => Promise.resolve(null), null],
    ["the reason when the caller's save fails", () => Promise.reject(new Error("нет места")), "Не удалось сохранить: нет места"],
  ])("shows %s", async (_name, onSaveArtifact, toast) => {
    mount({ artifacts: [image], onSaveArtifact });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await flush();
    expect(toastText()).toBe(toast);
  });

  it("gives a newer different toast its full time and ends equal ones with the first", async () => {
    vi.useFakeTimers();
    shell = installFakeShell({ answers: { save_artifact_file: { result: "/x" } } });
    const { rerender } = mount({ artifacts: [code, table], selectedArtifactId: code.id });
    const save = async () => {
      fireEvent.click(screen.getByRole("button", { name: "Сохранить на диск" }));
      await flush();
    };
    await save();
    act(() => void vi.advanceTimersByTime(1_000));
    rerender({ artifacts: [code, table], selectedArtifactId: table.id });
    await save();
    act(() => void vi.advanceTimersByTime(1_400));
    expect(toastText()).toBe("Сохранено: Таблица.csv");
    act(() => void vi.advanceTimersByTime(999));
    expect(toastText()).toBe("Сохранено: Таблица.csv");
    act(() => void vi.advanceTimersByTime(1));
    expect(toastText()).toBeNull();

    rerender({ artifacts: [code, table], selectedArtifactId: code.id });
    await save();
    act(() => void vi.advanceTimersByTime(1_000));
    await save();
    act(() => void vi.advanceTimersByTime(1_400));
    expect(toastText()).toBeNull();
  });

  it("copies the content and reads Скопировано for 1.8 s", async () => {
    vi.useFakeTimers();
    const writeText = stubClipboard("ok");
    mount({ artifacts: [markdown] });
    fireEvent.click(screen.getByRole("button", { name: "Копировать" }));
    await flush();
    expect(writeText).toHaveBeenCalledWith(markdown.content);
    expect(screen.getByRole("button", { name: "Скопировано" })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1_800));
    expect(screen.getByRole("button", { name: "Копировать" })).toBeTruthy();
  });

  it("keeps Копировать when copying fails", async () => {
    stubClipboard("fail");
    mount({ artifacts: [code] });
    fireEvent.click(screen.getByRole("button", { name: "Копировать" }));
    await flush();
    expect(screen.queryByRole("button", { name: "Скопировано" })).toBeNull();
  });
});

describe("tasks tab", () => {
  const names = () => [...document.querySelectorAll(".zun-ins-card-title")].map((title) => title.textContent);

  it.each<[string, string[]]>([
    ["Все", ["indexer", "nightly", "helper", "old"]],
    ["Активные", ["indexer", "helper"]],
    ["По расписанию", ["nightly"]],
    ["Ошибки", ["old"]],
  ])("filter %s", (filter, expected) => {
    mount({ tasks, activeTab: "tasks" });
    fireEvent.click(screen.getByRole("button", { name: filter }));
    expect(names()).toEqual(expected);
  });

  it("describes a task on its card", () => {
    mount({ tasks: tasks.slice(0, 2), activeTab: "tasks" });
    const [first, second] = [...document.querySelectorAll(".zun-ins-card")];
    expect(first!.querySelector(".zun-ins-task-icon")?.className).toBe("zun-ins-task-icon is-process");
    expect(first!.querySelector(".zun-ins-status-pill")?.className).toBe("zun-ins-status-pill is-running");
    expect(first!.querySelector(".zun-ins-status-pill")?.textContent).toBe("Работает");
    expect(first!.querySelector(".zun-ins-card-meta")?.textContent).toBe("ПроцессPID 4242Аптайм 1ч 1м");
    expect(first!.querySelector(".zun-ins-task-summary")?.textContent).toBe("Индексация");
    expect(second!.querySelector(".zun-ins-cron-expr")?.textContent).toBe("0 3 * * *");
    expect(second!.textContent).toMatch(/Последний запуск: \d\d\.\d\d, \d\d:\d\d/);
    expect(second!.querySelector(".zun-ins-task-summary")).toBeNull();
  });

  it("refreshes on request and waits while loading", () => {
    const onRefreshTasks = vi.fn();
    const { rerender } = mount({ activeTab: "tasks", onRefreshTasks });
    expect(screen.getByText("Нет фоновых задач")).toBeTruthy();
    const refresh = () => screen.getByTitle<HTMLButtonElement>("Обновить список процессов и cron");
    fireEvent.click(refresh());
    expect(onRefreshTasks).toHaveBeenCalledTimes(1);
    rerender({ activeTab: "tasks", onRefreshTasks, tasksLoading: true });
    expect(refresh().disabled).toBe(true);
    expect(refresh().classList.contains("is-loading")).toBe(true);
    expect(refresh().querySelector("svg.zun-spin")).not.toBeNull();
  });
});

describe("costly agent texts", () => {
  const costly = (kind: Artifact["kind"], content: string): Artifact => ({ id: "costly", kind, title: "Сообщение", content, createdAt: 1 });
  const body = () => document.querySelector(".zun-ins-body")!;
  const longestMarkRun = () => Math.max(0, ...(body().textContent!.match(/\p{M}+/gu) ?? []).map((run) => run.length));

  // Each view builds what one message may build, with the pane around it.
  it.each<[string, Artifact, InspectorTab, string]>([
    ["emphasis as a document", costly("markdown", "*_".repeat(30_000)), "preview", "*_".repeat(30_000)],
    ["marks as a document", costly("markdown", "a" + "\u0301".repeat(100_000)), "preview", "a\u0301\u0301\u0301\u0301"],
    ["fence lines as a document", costly("markdown", "```\n".repeat(250_000)), "preview", ""],
    ["emphasis as lines", costly("markdown", "*_".repeat(30_000)), "code", "*_".repeat(30_000)],
    ["marks as lines", costly("code", "a" + "\u0301".repeat(100_000)), "code", "a\u0301\u0301\u0301\u0301"],
    ["fence lines as lines", costly("markdown", "```\n".repeat(250_000)), "code", "```\n```\n```"],
    ["coloured code lines", costly("code", "let a = 1; // x\n".repeat(5_000)), "code", "let a = 1; // x"],
    ["a long diff", costly("diff", "@@ -1,1 +1,1 @@\n" + "-a\n+b\n".repeat(5_000)), "code", "+b"],
    ["a long table", costly("table", "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(5_000)), "code", "1 | 2"],
    ["a wide table", costly("table", "| " + "a | ".repeat(3_000) + "\n|---|\n| 1 |"), "code", "a | a"],
  ])("bounds what %s builds and keeps its text", (_name, artifact, activeTab, kept) => {
    mount({ artifacts: [artifact], activeTab });
    expect(body().querySelectorAll("*").length).toBeLessThanOrEqual(MESSAGE_ELEMENT_BUDGET + 40);
    expect(longestMarkRun()).toBeLessThanOrEqual(MARKS_PER_CHARACTER);
    expect(body().textContent).toContain(kept);
  });

  // A name or summary under a hundred thousand marks and a megabyte long, in
  // lists far longer than a message may build.
  const heavy = "a" + "\u0301".repeat(100_000) + "я".repeat(1_000_000);
  const heavyFiles: SessionFile[] = Array.from({ length: 5_000 }, (_, n) => ({
    id: `f${n}`,
    name: heavy,
    mime: "text/plain",
    sizeBytes: 1,
    direction: "in",
    createdAt: 1,
    sha256: "ab",
  }));
  const heavyTasks: BackgroundTask[] = Array.from({ length: 5_000 }, (_, n) => ({
    id: `t${n}`,
    name: heavy,
    kind: "cron",
    status: "running",
    pid: n,
    uptimeSec: 1,
    schedule: heavy,
    lastRunAt: 1,
    summary: heavy,
  }));
  it.each<[string, Partial<ArtifactInspectorProps>, string]>([
    ["the files list", { files: heavyFiles, activeTab: "files" }, "Показаны первые"],
    ["the tasks list", { tasks: heavyTasks, activeTab: "tasks" }, "Показаны первые"],
  ])("bounds what %s builds and says what it leaves out", (_name, props, note) => {
    mount(props);
    expect(body().querySelectorAll("*").length).toBeLessThanOrEqual(MESSAGE_ELEMENT_BUDGET + 40);
    expect(longestMarkRun()).toBeLessThanOrEqual(MARKS_PER_CHARACTER);
    expect(body().textContent!.length).toBeLessThanOrEqual(MESSAGE_ELEMENT_BUDGET * 1_000);
    expect(body().querySelector(".zun-ins-list-more")?.textContent).toContain(note);
    expect(body().querySelector(".zun-ins-list-more")?.textContent).toContain("из 5000");
  });

  it("numbers and colours the lines that fit and shows the others after them as written", () => {
    const lines = Array.from({ length: 2_000 }, (_, n) => `const v${n} = ${n};`);
    mount({ artifacts: [costly("code", lines.join("\n"))], activeTab: "code" });
    const rows = [...document.querySelectorAll(".zun-ins-code-line")];
    const numbered = rows.filter((row) => row.querySelector(".zun-ins-line-num")!.textContent !== "");
    expect(numbered.length).toBe(rows.length - 1);
    expect(numbered.at(-1)!.querySelector(".zun-ins-line-num")!.textContent).toBe(String(numbered.length));
    expect(rows.at(-1)!.querySelector(".zun-ins-line-code")!.textContent).toBe(lines.slice(numbered.length).join("\n"));
  });
});
