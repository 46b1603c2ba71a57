import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../core/chatMessage";
import { agentMediaAttachments } from "./agentMediaView";

const base: ChatMessage = { id: "m1", role: "assistant", kind: "text", content: "", ts: 0, createdAt: "" };
const common = { id: "media-m1-0", fromAgent: true };

describe("agentMediaAttachments", () => {
  const cases: [string, Partial<ChatMessage>, unknown][] = [
    ["a text message carries none", {}, undefined],
    ["the person's own picture is not the agent's", { role: "user", kind: "image", imageUri: "data:image/png;base64,AA" }, undefined],
    [
      "a picture kept as a data address",
      { kind: "image", imageUri: "data:image/gif;base64,R0lGOD" },
      [{ ...common, kind: "image", name: "Изображение", mime: "image/gif", sizeBytes: 0, previewUrl: "data:image/gif;base64,R0lGOD" }],
    ],
    [
      "a picture kept as a file, described by its attachment",
      {
        kind: "image",
        imageUri: "zun-agents/d/zun-files/p.png",
        attachments: [{ id: "p", kind: "image", name: "plan.png", mime: "image/png", size: 70 }],
      },
      [{ ...common, kind: "image", name: "plan.png", mime: "image/png", sizeBytes: 70, localPath: "zun-agents/d/zun-files/p.png" }],
    ],
    [
      "a voice note with its duration",
      { kind: "voice", audioUri: "zun-agents/d/zun-files/v.ogg", durationMs: 2500 },
      [{ ...common, kind: "audio", name: "Голосовое сообщение", mime: "audio/mpeg", sizeBytes: 0, durationSec: 2.5, localPath: "zun-agents/d/zun-files/v.ogg" }],
    ],
    [
      "a document with its name, type and size",
      { kind: "document", documentUri: "zun-agents/d/zun-files/d-r.pdf", documentName: "r.pdf", documentMime: "application/pdf", documentSize: 9 },
      [{ ...common, kind: "file", name: "r.pdf", mime: "application/pdf", sizeBytes: 9, localPath: "zun-agents/d/zun-files/d-r.pdf" }],
    ],
    [
      "a document that could not be kept says why",
      { kind: "document", documentName: "r.pdf", documentMime: "application/pdf", mediaError: "Файл не сохранён: disk full" },
      [{ ...common, kind: "file", name: "r.pdf", mime: "application/pdf", sizeBytes: 0, failure: "Файл не сохранён: disk full" }],
    ],
    ["a voice note with neither file nor reason shows nothing", { kind: "voice" }, undefined],
    [
      "history's voice note, in the agent's archive only",
      {
        kind: "voice",
        attachments: [{ id: "att-2", kind: "audio", name: "voice.ogg", mime: "audio/ogg", size: 3, archived: true, available: true, voice: true, durationMs: 1500 }],
      },
      [{ ...common, id: "media-m1-0", kind: "audio", name: "voice.ogg", mime: "audio/ogg", sizeBytes: 3, durationSec: 1.5, archiveId: "att-2" }],
    ],
    [
      "history's picture and document, one kept here and one the agent no longer has",
      {
        attachments: [
          { id: "att-1", kind: "image", name: "", mime: "image/png", size: 9, archived: true, available: true, uri: "data:image/png;base64,AA" },
          { id: "att-3", kind: "document", name: "r.pdf", mime: "application/pdf", size: 5, archived: true, available: false },
        ],
      },
      [
        { ...common, id: "media-m1-0", kind: "image", name: "Изображение", mime: "image/png", sizeBytes: 9, previewUrl: "data:image/png;base64,AA" },
        { ...common, id: "media-m1-1", kind: "file", name: "r.pdf", mime: "application/pdf", sizeBytes: 5, failure: "Файл больше не хранится у агента" },
      ],
    ],
    ["a listed file neither kept nor archived shows nothing", { attachments: [{ id: "x", kind: "document", name: "x" }] }, undefined],
  ];
  it.each(cases)("%s", (_name, message, expected) => {
    expect(agentMediaAttachments({ ...base, ...message })).toEqual(expected);
  });

  it("names a live picture as history names it once its row comes", () => {
    const picture = "data:image/png;base64,AA";
    const live = agentMediaAttachments({ ...base, kind: "image", imageUri: picture });
    const listed = agentMediaAttachments({
      ...base,
      attachments: [{ id: "att-41", kind: "image", name: "", mime: "image/png", size: 0, archived: true, available: true, uri: picture }],
    });
    expect(listed?.[0]?.id).toBe(live?.[0]?.id);
  });
});
