import { describe, expect, it } from "vitest";
import type { SessionItem } from "../../core/agentPool";
import type { MessageView } from "../snapshot";
import { lastMessagePreview, sessionViews } from "./sessionViews";

describe("sessionViews", () => {
  it("maps the agent's rows and drops the ones that cannot be opened", () => {
    const rows = [
      { session_key: "s1", title: "План", last_ts: 1_700_000_000 },
      { session_key: "s2" },
      { session_key: "s3", title: 7, last_ts: Number.NaN },
      { session_key: "s4", last_ts: "yesterday" },
      { session_key: "" },
      { title: "без ключа" },
      { session_key: 42 },
    ] as unknown as SessionItem[];
    expect(sessionViews(rows, "a1")).toEqual([
      { id: "s1", title: "План", agentId: "a1", preview: "", updatedAt: 1_700_000_000_000 },
      { id: "s2", title: "", agentId: "a1", preview: "", updatedAt: 0 },
      { id: "s3", title: "", agentId: "a1", preview: "", updatedAt: 0 },
      { id: "s4", title: "", agentId: "a1", preview: "", updatedAt: 0 },
    ]);
  });

  it("previews a session with what the window saw of it, else the agent's text on the row", () => {
    const rows = [
      { session_key: "s1", preview: "с агента" },
      { session_key: "s2", preview: "  с\nагента  " },
      { session_key: "s3" },
    ] as unknown as SessionItem[];
    const views = sessionViews(rows, "a1", new Map([["s1", "загружено"]]));
    expect(views.map((view) => view.preview)).toEqual(["загружено", "с агента", ""]);
  });

  it.each([
    ["the list's time when the window saw nothing newer", 1_700_000_000, 1_600_000_000_000, 1_700_000_000_000],
    ["the newest message the window saw after the list was sent", 1_700_000_000, 1_700_000_240_000, 1_700_000_240_000],
    ["the newest message seen when the list names no time", undefined, 1_700_000_000_500, 1_700_000_000_500],
  ])("a session was last active at %s", (_name, lastTs, seen, updatedAt) => {
    const row = { session_key: "s1", last_ts: lastTs } as unknown as SessionItem;
    const [view] = sessionViews([row], "a1", new Map(), new Map([["s1", seen]]));
    expect(view!.updatedAt).toBe(updatedAt);
  });

  it.each([
    ["not loaded and with no text on the row", undefined, undefined, ["", false]],
    ["not loaded, with the agent's text on the row", undefined, "с агента", ["с агента", false]],
    ["loaded and empty", "", undefined, ["", true]],
    ["loaded empty, with the agent's text on the row", "", "с агента", ["с агента", false]],
    ["loaded with messages", "последнее", undefined, ["последнее", false]],
  ])("a session %s is empty only when known to be", (_name, loaded, listed, [preview, empty]) => {
    const row = (listed === undefined ? { session_key: "s1" } : { session_key: "s1", preview: listed }) as unknown as SessionItem;
    const previews = new Map(loaded === undefined ? [] : [["s1", loaded]]);
    const [view] = sessionViews([row], "a1", previews);
    expect([view!.preview, view!.empty === true]).toEqual([preview, empty]);
  });
});

describe("lastMessagePreview", () => {
  const message = (role: MessageView["role"], text: string, files: string[] = []): MessageView => ({
    id: text,
    agentId: "a1",
    sessionId: "s1",
    role,
    text,
    createdAt: 0,
    attachments: files.map((name) => ({ id: name, kind: "file", name, mime: "", sizeBytes: 1 })),
  });
  it.each<[string, MessageView[], string]>([
    ["no messages", [], ""],
    ["the last message, on one line", [message("user", "раз"), message("assistant", " два\n\tтри ")], "два три"],
    ["past notes of the system", [message("assistant", "ответ"), message("system", "сессия открыта")], "ответ"],
    ["the file names of a message without text", [message("user", "", ["a.png", "b.pdf"])], "a.png, b.pdf"],
    ["cut to 120 characters", [message("user", "я".repeat(300))], "я".repeat(120)],
    ["read without the markdown's marks", [message("assistant", "Ответ: **готово**, `код` и [ссылка](https://x.example)\n\n- пункт первый\n- пункт второй")], "Ответ: готово, код и ссылка пункт первый пункт второй"],
    ["a heading and a quote", [message("assistant", "## Итог\n\n> цитата")], "Итог цитата"],
    ["a fenced code block by its code", [message("assistant", "```ts\nconst a = 1;\n```")], "const a = 1;"],
  ])("%s", (_name, messages, expected) => {
    expect(lastMessagePreview(messages)).toBe(expected);
  });
});
