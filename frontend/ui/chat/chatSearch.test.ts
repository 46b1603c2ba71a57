import { describe, expect, it } from "vitest";
import type { MessageView } from "../snapshot";
import { searchChat, stepMatch, type SearchHit, type StepDirection } from "./chatSearch";

function message(id: string, text: string, extra: Partial<MessageView> = {}): MessageView {
  return { id, agentId: "a1", sessionId: "s1", text, role: "assistant", createdAt: 0, ...extra };
}

const brief = (hits: SearchHit[]) => hits.map((h) => [h.messageId, h.matchIndexInMessage, h.start, h.end]);

describe("searchChat", () => {
  it.each<[string, string, string, Array<[string, number, number, number]>]>([
    ["hits do not overlap", "aaaa", "aa", [["m", 0, 0, 2], ["m", 1, 2, 4]]],
    ["any letter case, query trimmed", "Привет, ПРИВЕТ и привет", " привет ", [["m", 0, 0, 6], ["m", 1, 8, 14], ["m", 2, 17, 23]]],
    ["blank query", "abc", "   ", []],
    ["no hit", "abc", "z", []],
  ])("%s", (_name, text, query, expected) => {
    expect(brief(searchChat([message("m", text)], query))).toEqual(expected);
  });

  it("numbers hits per message and keeps the message order", () => {
    const hits = searchChat([message("m1", "cat cat"), message("m2", "no"), message("m3", "Cat")], "cat");
    expect(brief(hits)).toEqual([
      ["m1", 0, 0, 3],
      ["m1", 1, 4, 7],
      ["m3", 0, 0, 3],
    ]);
  });

  it("finds hits in the approval and the question, joined with line feeds, with snippets from the joined text", () => {
    const approval = message("ap", "", {
      approval: { id: "x", title: "Удалить файлы", command: "rm -rf /tmp/build", kind: "approval", status: "pending", createdAt: 0 },
    });
    const [hit] = searchChat([approval], "TMP");
    // "Удалить файлы" + "\n" puts the command at 14.
    expect(hit).toEqual({ messageId: "ap", matchIndexInMessage: 0, start: 22, end: 25, snippet: "Удалить файлы\nrm -rf /tmp/build" });

    const clarify = message("cl", "Выбор", { clarify: { id: "q", question: "Какую ветку?", choices: [], status: "pending" } });
    expect(brief(searchChat([clarify], "ветку"))).toEqual([["cl", 0, 12, 17]]);
    expect(searchChat([clarify], "выбор\nкакую")).toHaveLength(1);
  });

  it("cuts the snippet 24 characters either side of the hit, in the text's own case", () => {
    const text = `${"x".repeat(30)}НАЙДИ${"y".repeat(30)}`;
    const [hit] = searchChat([message("m", text)], "найди");
    expect(hit?.snippet).toBe(`${"x".repeat(24)}НАЙДИ${"y".repeat(24)}`);
  });

  it("points into the text as written when a letter lower-cases to more than one unit", () => {
    // "İ" lower-cases to two units; positions after it must not shift.
    const text = "İstanbul and BUL";
    const hits = searchChat([message("m", text)], "bul");
    expect(brief(hits)).toEqual([["m", 0, 5, 8], ["m", 1, 13, 16]]);
    expect(hits.map((h) => text.slice(h.start, h.end))).toEqual(["bul", "BUL"]);
  });
});

describe("stepMatch", () => {
  it.each<[number, number, StepDirection, number]>([
    [0, 5, "prev", 4],
    [4, 5, "next", 0],
    [2, 5, "next", 3],
    [2, 5, "prev", 1],
    [0, 0, "next", -1],
    [3, -1, "prev", -1],
    [-1, 5, "next", 0],
    [-1, 5, "prev", 4],
    [7, 5, "next", 0],
    [7, 5, "prev", 4],
    [0, 1, "next", 0],
  ])("from %i of %i, %s -> %i", (current, count, direction, expected) => {
    expect(stepMatch(current, count, direction)).toBe(expected);
  });
});
