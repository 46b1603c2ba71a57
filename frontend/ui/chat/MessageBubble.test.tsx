// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { extractArtifacts, type Artifact } from "../inspector/artifacts";
import type { Attachment } from "../outgoing";
import type { ApprovalView, MessageView } from "../snapshot";
import { MARKDOWN_MAX_CHARS } from "./markdown";
import { MARKED_HITS_PER_MESSAGE, MESSAGE_ELEMENT_BUDGET, blockElements, shownBlocks } from "./messageBudget";
import { MessageBubble, type MessageBubbleProps } from "./MessageBubble";
import { COLLAPSED_TEXT_CHARS, SHOW_ALL_LABEL } from "./MessageText";

afterEach(cleanup);

const CREATED = Date.UTC(2026, 0, 2, 3, 4, 5);

function message(overrides: Partial<MessageView> = {}): MessageView {
  return { id: "m1", agentId: "a", sessionId: "s", text: "", role: "assistant", createdAt: CREATED, ...overrides };
}

function renderBubble(overrides: Partial<MessageView> = {}, props: Partial<MessageBubbleProps> = {}) {
  const handlers = {
    onContextMenu: vi.fn(),
    onInspectArtifact: vi.fn<(artifact: Artifact) => void>(),
    onApproveDecision: vi.fn(),
    onClarifySelect: vi.fn(),
  };
  const view = render(
    <MessageBubble message={message(overrides)} searchQuery="" isCurrentSearchHit={false} {...handlers} {...props} />,
  );
  const row = view.container.querySelector("article")!;
  return { ...view, row, ...handlers };
}

describe("MessageBubble row", () => {
  it.each<[MessageView["role"], boolean, string]>([
    ["user", false, "zun-msg-row is-user"],
    ["assistant", true, "zun-msg-row is-assistant is-search-hit"],
    ["system", false, "zun-msg-row is-system"],
  ])("a %s message (current hit %s) has the classes %s", (role, hit, classes) => {
    const { row } = renderBubble({ role }, { isCurrentSearchHit: hit });
    expect(row.getAttribute("class")).toBe(classes);
    expect(row.getAttribute("data-message-id")).toBe("m1");
  });

  it("shows the reply banner, the clock time and the pin mark", () => {
    const { row } = renderBubble({ replyToPreview: "earlier words", pinned: true });
    const banner = row.querySelector(".zun-msg-reply-banner")!;
    expect(banner.textContent).toBe("↩ earlier words");
    expect(banner.getAttribute("title")).toBe("earlier words");
    const time = new Date(CREATED).toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit" });
    expect(time).toMatch(/^\d\d:\d\d$/);
    expect(row.querySelector(".zun-msg-meta")!.textContent).toBe(`${time} Закреплено`);
  });

  it("has no banner or pin mark when they are not set", () => {
    const { row } = renderBubble({ text: "hi" });
    expect(row.querySelector(".zun-msg-reply-banner")).toBeNull();
    expect(row.querySelector(".zun-msg-meta")!.textContent).not.toContain("Закреплено");
  });

  it("prevents the browser menu and reports the trimmed selection on a right click", () => {
    const { row, onContextMenu } = renderBubble({ text: "pick me" });
    vi.spyOn(window, "getSelection").mockReturnValue({ toString: () => "  pick \n" } as Selection);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
    row.querySelector("p")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onContextMenu).toHaveBeenCalledWith(event, expect.objectContaining({ id: "m1" }), "pick");
  });
});

describe("MessageBubble delivery", () => {
  it("says in the same status region what a message on its way waits for, so a reader hears each change", () => {
    const { row, rerender } = renderBubble({ role: "user", sending: true });
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("отправляется…");
    for (const waiting of ["Агент не отвечает — ждём ответа…", "Ждёт подключения агента…"]) {
      rerender(
        <MessageBubble
          message={message({ role: "user", sending: true, waiting })}
          searchQuery=""
          isCurrentSearchHit={false}
          onContextMenu={vi.fn()}
          onApproveDecision={vi.fn()}
          onClarifySelect={vi.fn()}
        />,
      );
      expect(screen.getByRole("status")).toBe(status);
      expect(row.textContent).toContain(waiting);
      expect(row.textContent).not.toContain("отправляется…");
    }
  });
});

describe("MessageBubble text", () => {
  it("lays out the blocks of the text", () => {
    const text = "## Title\nfirst line\nsecond line\n\n> quoted\n\n1. one\n2. two\n\n- dot";
    const body = renderBubble({ text }).row.querySelector(".zun-msg-body")!;
    expect(Array.from(body.children, (child) => child.tagName)).toEqual(["H2", "P", "BLOCKQUOTE", "OL", "UL"]);
    expect(body.querySelector("p")!.innerHTML).toBe("<span>first line<br>second line</span>");
    expect(Array.from(body.querySelectorAll("ol li"), (li) => li.textContent)).toEqual(["one", "two"]);
  });

  it("renders inline forms, safe links only, and agent markup as text", () => {
    const text = "**b** *i* `c` [site](https://x.test/a) [bad](javascript:alert(1)) <img src=x onerror=alert(1)>";
    const p = renderBubble({ text }).row.querySelector("p")!;
    expect(p.querySelector("strong")!.textContent).toBe("b");
    expect(p.querySelector("em")!.textContent).toBe("i");
    expect(p.querySelector("code.zun-inline-code")!.textContent).toBe("c");
    const links = p.querySelectorAll("a");
    expect(links).toHaveLength(1);
    const link = links[0]!;
    expect(link.getAttribute("href")).toBe("https://x.test/a");
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    expect(link.getAttribute("class")).toBe("zun-md-link");
    expect(p.querySelector("img")).toBeNull();
    expect(p.textContent).toContain("[bad](javascript:alert(1)) <img src=x onerror=alert(1)>");
  });

  it("shows the beginning of a very long text until asked, then the rest, formatted up to the markdown limit", () => {
    const head = "**начало**\n\n";
    const text = head + "x".repeat(MARKDOWN_MAX_CHARS) + "\n**хвост**";
    const { row } = renderBubble({ text });
    const body = row.querySelector(".zun-msg-body")!;
    expect(body.textContent!.length).toBeLessThan(COLLAPSED_TEXT_CHARS + 100);
    expect(body.querySelector("strong")!.textContent).toBe("начало");
    fireEvent.click(screen.getByText(SHOW_ALL_LABEL));
    expect(screen.queryByText(SHOW_ALL_LABEL)).toBeNull();
    expect(body.querySelector(".zun-md-plain")!.textContent).toMatch(/^x+\n\*\*хвост\*\*$/);
    expect([...body.querySelectorAll("strong")].map((strong) => strong.textContent)).toEqual(["начало"]);
    expect(body.textContent).toContain("x".repeat(MARKDOWN_MAX_CHARS));
  });

  it.each([
    ["emphasis with nowhere to wrap", "*_".repeat(30_000)],
    ["a character under a hundred thousand marks", "a" + "\u0301".repeat(100_000)],
    ["a quarter of a million fence lines", "```\n".repeat(250_000)],
  ])("builds a bounded page from %s", (_name, text) => {
    const { row } = renderBubble({ text });
    expect(row.querySelectorAll("*").length).toBeLessThan(MESSAGE_ELEMENT_BUDGET + 20);
    expect(row.querySelector(".zun-msg-body")!.textContent).not.toMatch(/\p{M}{5}/u);
  });

  it.each([
    ["a paragraph with every form and a line break", "**b** *i* `c` [l](https://x.test)\nnext"],
    ["a heading, a quote and lists", "# H\n\n> q *i*\n\n- a\n- **b**\n\n1. c"],
    ["a table", "| a | *b* |\n|--|--:|\n| 1 | 2 |\n| 3 |"],
    ["a code card", "```js\nlet a;\n```"],
  ])("counts what %s builds as the bubble builds it", (_name, text) => {
    const body = renderBubble({ text }).row.querySelector(".zun-msg-body")!;
    const counted = shownBlocks(text).reduce((sum, block) => sum + blockElements(block), 0);
    expect(body.querySelectorAll("*").length).toBe(counted);
  });

  it.each([
    ["one paragraph", "ab ".repeat(5_000)],
    ["many list items", "- ab *ab*\n".repeat(2_000)],
    ["table cells and plain text past the budget", "| ab | ab |\n|--|--|\n" + "| ab | ab |\n".repeat(3_000)],
  ])("marks the first hits of a query found thousands of times in %s, keeping the text whole", (_name, text) => {
    const { row } = renderBubble({ text }, { searchQuery: "AB", isCurrentSearchHit: true });
    const marks = row.querySelectorAll("mark.zun-search-mark.is-current");
    expect(marks.length).toBe(MARKED_HITS_PER_MESSAGE);
    expect(marks[0]!.textContent).toBe("ab");
    const drawn = row.querySelector(".zun-msg-body")!.textContent!;
    expect(drawn.match(/ab/g)!.length).toBeGreaterThan(MARKED_HITS_PER_MESSAGE);
  });

  it("formats the head of a costly text and shows the rest as written", () => {
    const tail = "*_".repeat(5_000);
    const body = renderBubble({ text: `**начало**\n\n${tail}` }).row.querySelector(".zun-msg-body")!;
    expect(body.querySelector("strong")!.textContent).toBe("начало");
    expect(body.querySelector(".zun-md-plain")!.textContent).toBe(tail);
    expect(body.querySelector("em")).toBeNull();
  });

  it("hands a mail link only its mail fields and shows each link's target as its tooltip", () => {
    const text =
      "[mail](mailto:a@b.invalid?attach=/etc/passwd&body=hi) [site](https://x.test/a) [up](HTTPS://x.test/B)" +
      " [semi](mailto:a@b.invalid?subject=s;attach=/etc/passwd)";
    const { row } = renderBubble({ text });
    const links = row.querySelectorAll("a");
    expect([...links].map((link) => [link.getAttribute("href"), link.getAttribute("title")])).toEqual([
      ["mailto:a@b.invalid?body=hi", "mailto:a@b.invalid?body=hi"],
      ["https://x.test/a", "https://x.test/a"],
      ["https://x.test/B", "https://x.test/B"],
    ]);
    expect(row.textContent).toContain("semi");
  });

  it("marks find hits inside tokens only, and not inside code cards or action cards", () => {
    const text = "ab **cd** abcd\n\n```\nab\n```";
    const { row } = renderBubble(
      { text, clarify: { id: "q", question: "ab?", choices: ["ab"], status: "pending" } },
      { searchQuery: "ab", isCurrentSearchHit: true },
    );
    const marks = row.querySelectorAll("mark");
    expect(Array.from(marks, (mark) => mark.textContent)).toEqual(["ab", "ab"]);
    expect(Array.from(marks, (mark) => mark.getAttribute("class"))).toEqual([
      "zun-search-mark is-current",
      "zun-search-mark is-current",
    ]);
    // "b **c" would cross from a text token into a bold one.
    const { row: crossing } = renderBubble({ text: "ab **cd**" }, { searchQuery: "b c" });
    expect(crossing.querySelector("mark")).toBeNull();
  });

  it("ends the last paragraph with the cursor while streaming", () => {
    const cursors = (text: string, streaming: boolean) =>
      renderBubble({ text, streaming }).row.querySelectorAll(".zun-msg-body .zun-stream-cursor");
    expect(cursors("one\n\ntwo", true)).toHaveLength(1);
    expect(renderBubble({ text: "one\n\ntwo", streaming: true }).row.querySelector("p:last-of-type .zun-stream-cursor"))
      .not.toBeNull();
    expect(cursors("one\n\ntwo", false)).toHaveLength(0);
    expect(cursors("text\n\n```\ncode", true)).toHaveLength(0);
    const empty = renderBubble({ text: "  ", streaming: true }).row.querySelector(".zun-msg-body")!;
    expect(empty.innerHTML).toBe('<p><span class="zun-stream-cursor" aria-hidden="true"></span></p>');
  });

  // The card opens what the inspector's own list of the message's blocks opens.
  it.each<[string, string, Record<string, string>]>([
    ["a diff", "```diff\n-a\n+b\n```", { kind: "diff", title: "diff", language: "diff" }],
    ["a block without info text", "```\nplain\n```", { kind: "code", title: "Фрагмент кода" }],
    ["an html block", "``` html\n<b>x</b>\n```", { kind: "html", title: "html", language: "html" }],
  ])("opens %s from its code card as the inspector's list does", (_name, text, expected) => {
    const { row, onInspectArtifact } = renderBubble({ id: "m8", text });
    fireEvent.click(row.querySelector("button[title='Открыть код в Инспекторе']")!);
    const artifact = onInspectArtifact.mock.lastCall![0] as Artifact;
    expect(artifact).toMatchObject(expected);
    expect(artifact.language).toBe(expected.language);
    const listed = extractArtifacts([{ id: "m8", agentId: "a1", sessionId: "s1", role: "assistant", text, createdAt: CREATED }])[0]!;
    expect({ ...artifact, id: listed.id, content: listed.content }).toEqual(listed);
  });

  it("lets a table that scrolls sideways be reached with Tab and named", () => {
    const { row } = renderBubble({ text: "| Name | N |\n|--|--|\n| a | 1 |" });
    const scroll = row.querySelector<HTMLElement>(".zun-md-table-scroll")!;
    expect([scroll.tabIndex, scroll.getAttribute("role"), scroll.getAttribute("aria-label")]).toEqual([0, "group", "Таблица: Name, N"]);
  });

  it("opens code blocks and tables in the inspector", () => {
    const text = "```py\nprint(1)\n```\n\n| Name | N |\n|:--:|--:|\n| a | 1 |\n| b | 2 |";
    const { row, onInspectArtifact } = renderBubble({ id: "m7", text });
    fireEvent.click(row.querySelector("button[title='Открыть код в Инспекторе']")!);
    expect(onInspectArtifact).toHaveBeenLastCalledWith({
      id: "art-code-m7-0",
      kind: "code",
      title: "py",
      language: "py",
      content: "print(1)",
      createdAt: CREATED,
    });

    const card = row.querySelector(".zun-md-table-card")!;
    expect(card.querySelector(".zun-md-table-toolbar span")!.textContent).toBe("Таблица (2)");
    fireEvent.click(Array.from(card.querySelectorAll("button")).find((b) => b.textContent === "Открыть в инспекторе")!);
    expect(onInspectArtifact).toHaveBeenLastCalledWith({
      id: "art-table-m7-1",
      kind: "table",
      title: "Таблица: Name",
      content: "| Name | N |\n|:--:|--:|\n| a | 1 |\n| b | 2 |",
      createdAt: CREATED,
    });
    const aligns = Array.from(card.querySelectorAll("tr"), (tr) =>
      Array.from(tr.children, (cell) => (cell as HTMLElement).style.textAlign),
    );
    expect(aligns).toEqual([["center", "right"], ["center", "right"], ["center", "right"]]);
  });

  it("titles a table without a first header plainly and hides inspector buttons without a handler", () => {
    const text = "| | b |\n|--|--|\n| 1 | 2 |\n\n```\nx\n```";
    const { row, onInspectArtifact } = renderBubble({ text });
    fireEvent.click(row.querySelector(".zun-md-table-toolbar button")!);
    expect(onInspectArtifact.mock.calls[0]![0]).toMatchObject({ title: "Таблица" });

    const bare = renderBubble({ text }, { onInspectArtifact: undefined }).row;
    expect(bare.querySelector(".zun-md-table-toolbar button")).toBeNull();
    expect(bare.querySelector("button[title='Открыть код в Инспекторе']")).toBeNull();
  });
});

describe("MessageBubble attachments and progress", () => {
  const attachment = (overrides: Partial<Attachment>): Attachment => ({
    id: "x",
    kind: "file",
    name: "file.bin",
    mime: "application/octet-stream",
    sizeBytes: 2048,
    ...overrides,
  });

  it.each<[string, Attachment, Artifact]>([
    [
      "an image with a preview",
      attachment({ id: "i1", kind: "image", name: "pic.png", mime: "image/png", previewUrl: "blob:pic" }),
      { id: "art-img-i1", kind: "image", title: "pic.png", content: "blob:pic", mime: "image/png", createdAt: CREATED },
    ],
    [
      "a pdf on disk",
      attachment({ id: "p1", kind: "pdf", name: "a.pdf", mime: "application/pdf", localPath: "/tmp/a.pdf" }),
      { id: "art-file-p1", kind: "pdf", title: "a.pdf", content: "/tmp/a.pdf", filePath: "/tmp/a.pdf", mime: "application/pdf", createdAt: CREATED },
    ],
    [
      "an html file",
      attachment({ id: "h1", kind: "html", name: "p.html", mime: "text/html" }),
      { id: "art-file-h1", kind: "html", title: "p.html", content: "p.html", mime: "text/html", createdAt: CREATED },
    ],
    [
      "an image without a preview",
      attachment({ id: "i2", kind: "image", name: "lost.png", mime: "image/png" }),
      { id: "art-file-i2", kind: "code", title: "lost.png", content: "lost.png", mime: "image/png", createdAt: CREATED },
    ],
  ])("%s opens its artifact", (_name, item, artifact) => {
    const { row, onInspectArtifact } = renderBubble({ attachments: [item] });
    fireEvent.click(row.querySelector(".zun-msg-attachments button")!);
    expect(onInspectArtifact).toHaveBeenCalledWith(artifact);
  });

  it("shows a thumbnail, a file chip with its size and a voice note", () => {
    const { row } = renderBubble({
      attachments: [
        attachment({ id: "i", kind: "image", name: "pic.png", previewUrl: "blob:pic", sizeBytes: 1536 }),
        attachment({ id: "f", name: "big.zip", sizeBytes: 1536 }),
        attachment({ id: "v", kind: "audio", name: "voice.ogg" }),
      ],
    });
    const img = row.querySelector(".zun-att-image-thumb img")!;
    expect(img.getAttribute("src")).toBe("blob:pic");
    expect(row.querySelector(".zun-att-image-thumb")!.textContent).toBe("pic.png · 1.5 КБ");
    expect(row.querySelector(".zun-att-file-chip")!.textContent).toBe("big.zip1.5 КБ");
    expect(row.querySelector(".zun-voice-card")).not.toBeNull();
  });

  it("shows a tool-progress line per step", () => {
    const { row } = renderBubble({
      toolProgress: [
        { label: "Поиск", detail: "3 файла", done: true },
        { label: "Сборка", done: false },
      ],
    });
    const steps = row.querySelectorAll(".zun-tool-step");
    expect(Array.from(steps, (step) => step.textContent)).toEqual(["Поиск3 файла", "Сборка"]);
    expect(steps[0]!.querySelector(".zun-spin")).toBeNull();
    expect(steps[1]!.querySelector(".zun-spin")).not.toBeNull();
    expect(steps[1]!.querySelector(".zun-tool-step-detail")).toBeNull();
  });
});

describe("approval card", () => {
  const approval = (overrides: Partial<ApprovalView> = {}): ApprovalView => ({
    id: "ap1",
    title: "Удалить файлы",
    kind: "approval",
    status: "pending",
    createdAt: CREATED,
    ...overrides,
  });

  it("offers three decisions while pending", () => {
    const { row, onApproveDecision } = renderBubble({ approval: approval({ command: "rm -rf build" }) });
    const card = row.querySelector("[data-approval-id='ap1']")!;
    expect(card.querySelector(".zun-approval-title")!.textContent).toBe("Удалить файлы");
    expect(card.querySelector(".zun-approval-head")!.textContent).toContain("Подтверждение");
    expect(card.querySelector("pre.zun-approval-code")!.textContent).toBe("rm -rf build");
    const buttons = Array.from(card.querySelectorAll(".zun-approval-actions button"));
    expect(buttons.map((b) => b.textContent)).toEqual(["Разрешить 1 раз Alt+Y", "Всегда", "Отклонить Alt+N"]);
    buttons.forEach((button) => fireEvent.click(button));
    expect(onApproveDecision.mock.calls).toEqual([
      ["ap1", "allowed_once"],
      ["ap1", "allowed_always"],
      ["ap1", "denied"],
    ]);
  });

  it("shows an outside channel's send with its channel, recipient and preview", () => {
    const { row } = renderBubble({
      approval: approval({ kind: "chappr", channel: "Почта", recipient: "a@b.c", preview: "Текст письма" }),
    });
    const card = row.querySelector(".zun-approval-card")!;
    expect(card.querySelector(".zun-approval-head")!.textContent).toContain("Внешний канал");
    const meta = Array.from(card.querySelectorAll(":scope > .zun-approval-meta"), (m) => m.textContent);
    expect(meta).toEqual(["Канал: Почта", "Получатель: a@b.c", "Текст письма"]);
  });

  it.each<[ApprovalView["status"], string | null]>([
    ["allowed_once", "✓ Разрешено на один запуск"],
    ["allowed_always", "✓ Разрешено всегда"],
    ["denied", "✕ Отклонено пользователем"],
    ["answered", null],
  ])("status %s shows its line instead of the buttons", (status, line) => {
    const card = renderBubble({ approval: approval({ status }) }).row.querySelector(".zun-approval-card")!;
    expect(card.querySelector(".zun-approval-actions")).toBeNull();
    const lines = Array.from(card.querySelectorAll(":scope > .zun-approval-meta"), (m) => m.textContent);
    expect(lines).toEqual(line === null ? [] : [line]);
  });
});

describe("clarify card", () => {
  it("offers at most four numbered choices and reports the label", () => {
    const { row, onClarifySelect } = renderBubble({
      clarify: { id: "c1", question: "Какой?", choices: ["A", "B", "C", "D", "E"], status: "pending", selected: "B" },
    });
    const card = row.querySelector("[data-clarify-id='c1']")!;
    expect(card.querySelector(".zun-clarify-question")!.textContent).toBe("Какой?");
    const options = Array.from(card.querySelectorAll<HTMLButtonElement>(".zun-clarify-option"));
    expect(options.map((o) => o.textContent)).toEqual(["1A", "2B", "3C", "4D"]);
    expect(options.map((o) => o.classList.contains("is-selected"))).toEqual([false, true, false, false]);
    fireEvent.click(options[2]!);
    expect(onClarifySelect).toHaveBeenCalledWith("c1", "C");
  });

  it("disables every choice once answered", () => {
    const { row, onClarifySelect } = renderBubble({
      clarify: { id: "c1", question: "?", choices: ["A", "B"], status: "answered" },
    });
    const options = Array.from(row.querySelectorAll<HTMLButtonElement>(".zun-clarify-option"));
    expect(options.every((o) => o.disabled)).toBe(true);
    fireEvent.click(options[0]!);
    expect(onClarifySelect).not.toHaveBeenCalled();
  });
});
