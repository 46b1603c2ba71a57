import { describe, expect, it } from "vitest";
import type { SessionView } from "../snapshot";
import { filterSessions } from "./sessionList";

function session(id: string, updatedAt: number, extra: Partial<SessionView> = {}): SessionView {
  return { id, title: `Диалог ${id}`, agentId: "a1", preview: "", updatedAt, ...extra };
}

const sessions: SessionView[] = [
  session("old", 100, { title: "Отчёт по СЕРВЕРУ" }),
  session("new", 300, { preview: "логи сервера за вчера" }),
  session("pin-old", 50, { pinned: true, title: "Сервер: заметки" }),
  session("mid", 200, { title: "Покупки" }),
  session("pin-new", 250, { pinned: true, title: "План" }),
];

const ids = (list: SessionView[]) => list.map((s) => s.id);

describe("filterSessions", () => {
  it("orders pinned first, then newest first, without a query", () => {
    expect(ids(filterSessions(sessions, ""))).toEqual(["pin-new", "pin-old", "new", "mid", "old"]);
    expect(ids(filterSessions(sessions, "   "))).toEqual(["pin-new", "pin-old", "new", "mid", "old"]);
  });

  it.each<[string, string, string[]]>([
    ["title or preview, any letter case, pinned first", "сервер", ["pin-old", "new", "old"]],
    ["the query is trimmed and folded", "  ПОКУП ", ["mid"]],
    ["only the preview", "вчера", ["new"]],
    ["nothing", "жираф", []],
  ])("%s", (_name, query, expected) => {
    expect(ids(filterSessions(sessions, query))).toEqual(expected);
  });

  it("lists a session whose title or preview the agent left out", () => {
    const untitled = { ...session("untitled", 400), title: undefined, preview: undefined } as unknown as SessionView;
    expect(ids(filterSessions([...sessions, untitled], "сервер"))).toEqual(["pin-old", "new", "old"]);
    expect(ids(filterSessions([untitled], ""))).toEqual(["untitled"]);
  });

  it("leaves the caller's list as it was", () => {
    const before = ids(sessions);
    filterSessions(sessions, "");
    expect(ids(sessions)).toEqual(before);
  });
});
