// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createMemoryPlatformPorts, platformPorts, setPlatformPorts } from "../../core/platformPorts";
import type { Attachment } from "../outgoing";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { MessageAttachments } from "./MessageAttachments";

const folder = "zun-agents/d/zun-files/";
let shell: FakeShell;

beforeEach(async () => {
  setPlatformPorts(createMemoryPlatformPorts());
  shell = installFakeShell({ answers: { save_artifact_file: { result: "/home/me/отчёт.pdf" } } });
  await platformPorts.files.writeChunk(`${folder}pic.png`, 0, "iVBORw0KGgo=", true);
  await platformPorts.files.writeChunk(`${folder}note.wav`, 0, "UklGRg==", true);
  await platformPorts.files.writeChunk(`${folder}doc.pdf`, 0, "JVBERi0=", true);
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

  it("saves a document through the save dialog with the stored bytes", async () => {
    render(
      <MessageAttachments
        createdAt={0}
        attachments={[fromAgent({ id: "d", kind: "file", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 5, localPath: `${folder}doc.pdf` })]}
      />,
    );
    fireEvent.click(screen.getByText("отчёт.pdf"));
    await waitFor(() => expect(screen.getByText("Сохранено")).toBeTruthy());
    expect(shell.calls.filter((call) => call.command === "save_artifact_file").map((call) => call.args)).toEqual([
      { defaultName: "отчёт.pdf", contentBase64: "JVBERi0=" },
    ]);
  });
});
