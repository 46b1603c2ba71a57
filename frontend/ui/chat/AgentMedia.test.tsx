// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "../../core/platformPorts";
import type { Attachment } from "../outgoing";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { ArchivedFilesContext, type ArchivedFiles } from "./archivedFiles";
import { SHOWN_FETCH_LIMIT } from "./AgentMedia";
import { MessageAttachments } from "./MessageAttachments";
import { base64ToBytes } from "../../core/base64";

const folder = "zun-agents/d/zun-files/";
// Headers of a 64 × 48 and a 10,000 × 10,000 PNG: all a picture's size is read from.
const SMALL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAIAAAAuKetI";
const HUGE_PNG = "iVBORw0KGgoAAAANSUhEUgAAJxAAACcQCAIAAAA1LPVw";
const SAVED_AT = "/home/me/отчёт.pdf";
let shell: FakeShell;
const savedBytes = async () => (await platformPorts.files.readChunk(SAVED_AT, 0, 1024)).dataBase64;
const chosenNames = () => shell.calls.filter((call) => call.command === "choose_save_target").map((call) => call.args);

beforeEach(async () => {
  setPlatformPorts(createMemoryPlatformPorts());
  shell = installFakeShell({
    answers: { save_artifact_file: { result: "/home/me/отчёт.pdf" }, choose_save_target: { result: SAVED_AT } },
  });
  await platformPorts.files.writeChunk(`${folder}pic.png`, 0, base64ToBytes(SMALL_PNG), true);
  await platformPorts.files.writeChunk(`${folder}note.wav`, 0, base64ToBytes("UklGRiQAAABXQVZFZm10IA=="), true);
  await platformPorts.files.writeChunk(`${folder}doc.pdf`, 0, base64ToBytes("JVBERi0="), true);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

const fromAgent = (extra: Partial<Attachment> & Pick<Attachment, "id" | "kind" | "name">): Attachment => ({
  mime: "application/octet-stream",
  sizeBytes: 0,
  fromAgent: true,
  ...extra,
});

describe("an agent's media in a message", () => {
  it("shows the stored picture and voice note from page addresses, and a file that could not be kept with its reason", async () => {
    const { container } = render(
      <MessageAttachments
        createdAt={0}
        attachments={[
          fromAgent({ id: "p", kind: "image", name: "plan.png", mime: "image/png", localPath: `${folder}pic.png` }),
          fromAgent({ id: "v", kind: "audio", name: "note.wav", mime: "audio/wav", durationSec: 2.5, localPath: `${folder}note.wav` }),
          fromAgent({ id: "gone", kind: "file", name: "отчёт.pdf", failure: "Файл не сохранён: disk full" }),
          fromAgent({ id: "lost", kind: "image", name: "lost.png", localPath: `${folder}missing.png` }),
        ]}
      />,
    );
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toMatch(/^blob:/));
    await waitFor(() => expect(container.querySelector(".zun-voice-card audio")?.getAttribute("src")).toMatch(/^blob:/));
    expect(container.querySelector(".zun-voice-dur")!.textContent).toBe("0:02");
    await waitFor(() => expect(container.querySelectorAll(".is-unavailable")).toHaveLength(2));
    const unavailable = [...container.querySelectorAll(".is-unavailable")].map((chip) => chip.textContent);
    expect(unavailable[0]).toBe("отчёт.pdfФайл не сохранён: disk full");
    expect(unavailable[1]).toMatch(/^lost\.pngНе удалось прочитать файл: /);
  });

  it("saves a document through the save dialog with the stored bytes, copied into the chosen file", async () => {
    render(
      <MessageAttachments
        createdAt={0}
        attachments={[fromAgent({ id: "d", kind: "file", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 5, localPath: `${folder}doc.pdf` })]}
      />,
    );
    fireEvent.click(screen.getByText("отчёт.pdf"));
    await waitFor(() => expect(screen.getByText("Сохранено")).toBeTruthy());
    expect(chosenNames()).toEqual([{ defaultName: "отчёт.pdf" }]);
    expect(await savedBytes()).toBe("JVBERi0=");
  });

  const saves = () => shell.calls.filter((call) => call.command === "save_artifact_file").map((call) => call.args);

  it("offers a picture whose header states more pixels than the budget as a file, never as a picture", async () => {
    const { container } = render(
      <MessageAttachments
        createdAt={0}
        attachments={[
          fromAgent({ id: "huge", kind: "image", name: "huge.png", mime: "image/png", previewUrl: `data:image/png;base64,${HUGE_PNG}` }),
          fromAgent({ id: "small", kind: "image", name: "small.png", mime: "image/png", previewUrl: `data:image/png;base64,${SMALL_PNG}` }),
        ]}
      />,
    );
    await waitFor(() => expect(container.querySelectorAll(".zun-att-file-chip, img")).toHaveLength(2));
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("alt"))).toEqual(["small.png"]);
    const chip = container.querySelector(".zun-att-file-chip")!;
    expect(chip.textContent).toBe("huge.png33 Бсохранить");
    fireEvent.click(chip);
    await waitFor(() => expect(saves()).toEqual([{ defaultName: "huge.png", contentBase64: HUGE_PNG }]));
  });

  it("names a document by what the save dialog will propose: never a hidden file", async () => {
    render(
      <MessageAttachments
        createdAt={0}
        attachments={[fromAgent({ id: "d", kind: "file", name: "../../.bashrc", sizeBytes: 5, localPath: `${folder}doc.pdf` })]}
      />,
    );
    fireEvent.click(screen.getByText("bashrc"));
    await waitFor(() => expect(chosenNames()).toEqual([{ defaultName: "bashrc" }]));
  });

  it("fetches files that only the agent's archive holds and says why one could not be fetched", async () => {
    const asked: Array<[string, number | undefined]> = [];
    const archive: ArchivedFiles = {
      async localPath(id, statedSize) {
        asked.push([id, statedSize]);
        if (id === "gone") throw new Error("not_found");
        return { pic: `${folder}pic.png`, voice: `${folder}note.wav`, doc: `${folder}doc.pdf` }[id]!;
      },
      async cancel() {},
    };
    const { container } = render(
      <ArchivedFilesContext.Provider value={archive}>
        <MessageAttachments
          createdAt={0}
          attachments={[
            fromAgent({ id: "p", kind: "image", name: "plan.png", mime: "image/png", sizeBytes: 33, archiveId: "pic" }),
            fromAgent({ id: "v", kind: "audio", name: "note.wav", mime: "audio/wav", archiveId: "voice" }),
            fromAgent({ id: "d", kind: "file", name: "отчёт.pdf", sizeBytes: 5, archiveId: "doc" }),
            fromAgent({ id: "g", kind: "image", name: "gone.png", archiveId: "gone" }),
          ]}
        />
      </ArchivedFilesContext.Provider>,
    );
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toMatch(/^blob:/));
    await waitFor(() => expect(container.querySelector(".zun-voice-card audio")?.getAttribute("src")).toMatch(/^blob:/));
    await waitFor(() =>
      expect(container.querySelector(".is-unavailable")?.textContent).toBe("gone.pngНе удалось получить файл у агента: файл не найден в архиве"),
    );
    // Shown files are fetched up to the size their row states, or the limit when it states none; a document only when saved.
    expect(asked.sort()).toEqual([
      ["gone", SHOWN_FETCH_LIMIT],
      ["pic", 33],
      ["voice", SHOWN_FETCH_LIMIT],
    ]);
    fireEvent.click(screen.getByText("отчёт.pdf"));
    await waitFor(() => expect(screen.getByText("Сохранено")).toBeTruthy());
    expect(asked.at(-1)).toEqual(["doc", 5]);
    expect(await savedBytes()).toBe("JVBERi0=");
  });

  it("asks the archive again for a picture whose fetch failed in a way that may pass: by itself, and at once on Повторить", async () => {
    let asked = 0;
    const archive: ArchivedFiles = {
      async localPath() {
        asked += 1;
        if (asked <= 2) throw new Error("busy");
        return `${folder}pic.png`;
      },
      async cancel() {},
    };
    const { container } = render(
      <ArchivedFilesContext.Provider value={archive}>
        <MessageAttachments createdAt={0} attachments={[fromAgent({ id: "p", kind: "image", name: "plan.png", mime: "image/png", archiveId: "pic" })]} />
      </ArchivedFilesContext.Provider>,
    );
    await waitFor(() =>
      expect(container.querySelector(".is-unavailable")?.textContent).toBe("plan.pngНе удалось получить файл у агента: агент занятПовторить"),
    );
    await waitFor(() => expect(asked).toBe(2), { timeout: 5_000 });
    fireEvent.click(screen.getByRole("button", { name: "Повторить загрузку: plan.png" }));
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toMatch(/^blob:/));
    expect(asked).toBe(3);
  });

  it("fetches a large picture or voice note from the archive only when the person saves it", async () => {
    const asked: string[] = [];
    const archive: ArchivedFiles = {
      async localPath(id) {
        asked.push(id);
        return `${folder}doc.pdf`;
      },
      async cancel() {},
    };
    const large = SHOWN_FETCH_LIMIT + 1;
    const { container } = render(
      <ArchivedFilesContext.Provider value={archive}>
        <MessageAttachments
          createdAt={0}
          attachments={[
            fromAgent({ id: "p", kind: "image", name: "big.png", mime: "image/png", sizeBytes: large, archiveId: "big-pic" }),
            fromAgent({ id: "v", kind: "audio", name: "long.wav", mime: "audio/wav", sizeBytes: large, archiveId: "long-voice" }),
          ]}
        />
      </ArchivedFilesContext.Provider>,
    );
    await waitFor(() => expect(container.querySelectorAll(".zun-att-file-chip")).toHaveLength(2));
    expect(container.querySelectorAll("img, audio")).toHaveLength(0);
    expect(asked).toEqual([]);
    fireEvent.click(screen.getByText("big.png"));
    await waitFor(() => expect(screen.getByText("Сохранено")).toBeTruthy());
    expect(asked).toEqual(["big-pic"]);
  });
});
