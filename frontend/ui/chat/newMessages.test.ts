import { describe, expect, it } from "vitest";
import type { MessageView } from "../snapshot";
import { ANNOUNCED_CHARS, ArrivalWatch, announcementOf } from "./newMessages";

function message(id: string, overrides: Partial<MessageView> = {}): MessageView {
  return { id, agentId: "a1", sessionId: "s1", text: `текст ${id}`, role: "assistant", createdAt: 0, arrivedLive: true, ...overrides };
}

describe("ArrivalWatch", () => {
  it("hears nothing of what the conversation held when it was opened", () => {
    const opened = [message("m1"), message("m2")];
    expect(new ArrivalWatch(opened).arrivals(opened)).toEqual([]);
  });

  it.each([
    ["an agent message that came over the connection", message("new"), ["new"]],
    ["the person's own message", message("new", { role: "user" }), []],
    ["a system line", message("new", { role: "system" }), []],
    ["a row of a history page", message("new", { arrivedLive: false }), []],
    ["a reply that stopped halfway", message("new", { interrupted: true }), []],
  ])("%s", (_name, arrived, heard) => {
    const watch = new ArrivalWatch([message("m1")]);
    expect(watch.arrivals([message("m1"), arrived]).map((m) => m.id)).toEqual(heard);
  });

  it("hears a reply once, when it is complete, not while it is written", () => {
    const watch = new ArrivalWatch([]);
    expect(watch.arrivals([message("draft", { streaming: true, text: "пиш" })])).toEqual([]);
    expect(watch.arrivals([message("draft", { text: "пишу ответ" })]).map((m) => m.text)).toEqual(["пишу ответ"]);
    expect(watch.arrivals([message("draft", { text: "пишу ответ" })])).toEqual([]);
  });

  it("hears only the newest few of a burst", () => {
    const watch = new ArrivalWatch([]);
    const burst = Array.from({ length: 8 }, (_, i) => message(`m${i}`));
    expect(watch.arrivals(burst).map((m) => m.id)).toEqual(["m5", "m6", "m7"]);
  });
});

describe("announcementOf", () => {
  it("names the agent and puts the text on one line", () => {
    expect(announcementOf("Домашний", message("m", { text: "Готово.\n\n```\nls -la\n```" }))).toBe("Домашний: Готово. код");
    expect(announcementOf("", message("m", { text: "да" }))).toBe("Агент: да");
  });

  it("cuts a long answer, never inside a letter", () => {
    const said = announcementOf("A", message("m", { text: "😀".repeat(1_000) }));
    expect(Array.from(said)).toHaveLength(ANNOUNCED_CHARS);
    expect(said.endsWith("😀…")).toBe(true);
  });

  it("reads a file's name when there is no text, and nothing for an empty message", () => {
    const file = { id: "f", kind: "pdf", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 1 } as const;
    expect(announcementOf("A", message("m", { text: " ", attachments: [file] }))).toBe("A: отчёт.pdf");
    expect(announcementOf("A", message("m", { text: "" }))).toBe("");
  });
});
