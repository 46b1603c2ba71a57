// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import {
  ARCHIVE_LIST_FEATURE,
  MAX_ARCHIVE_PAGES,
  listSessionFiles,
  sessionFileFromRow,
  useSessionFiles,
  type ArchivePager,
  type SessionFilesInputs,
} from "./sessionFiles";

const row = (overrides: Record<string, unknown> = {}, attachment: Record<string, unknown> = {}) => ({
  id: "f1",
  session_key: "s1",
  role: "assistant",
  created_ts: 1_700_000_000,
  attachment: { name: "report.pdf", mime: "application/pdf", size: 2048, available: true, ...attachment },
  ...overrides,
});

describe("an archive row as a session file", () => {
  it("reads the row's id, attachment and time", () => {
    expect(sessionFileFromRow(row(), "s1")).toEqual({
      id: "f1",
      name: "report.pdf",
      mime: "application/pdf",
      sizeBytes: 2048,
      direction: "in",
      createdAt: 1_700_000_000_000,
    });
  });

  it.each<[string, unknown, Partial<{ direction: string; sizeBytes: number; createdAt: number }> | null]>([
    ["the user's file goes out", row({ role: "user" }), { direction: "out" }],
    ["another session's row", row({ session_key: "s2" }), null],
    ["an unavailable file", row({}, { available: false }), null],
    ["no attachment object", row({ attachment: "report.pdf" }), null],
    ["an id that is not text", row({ id: 7 }), null],
    ["a name that is not text", row({}, { name: null }), null],
    ["not a record", "f1", null],
    ["a size and a time that are not finite", row({ created_ts: "soon" }, { size: Number.NaN }), { sizeBytes: 0, createdAt: 0 }],
  ])("%s", (_, given, expected) => {
    const file = sessionFileFromRow(given, "s1");
    if (expected === null) expect(file).toBeNull();
    else expect(file).toMatchObject(expected);
  });
});

function pagerOf(pages: Record<string, unknown>): ArchivePager & { asked: (string | null)[] } {
  const asked: (string | null)[] = [];
  return {
    asked,
    requestArchivePage: async (cursor) => {
      asked.push(cursor);
      return pages[cursor ?? ""];
    },
  };
}

describe("listing a session's files", () => {
  it("follows the cursor and stops at a cursor seen before", async () => {
    const pager = pagerOf({
      "": { items: [row({ id: "a" }), row({ id: "x", session_key: "s2" })], next_cursor: "p2" },
      p2: { items: [row({ id: "b", role: "user" })], next_cursor: "p3" },
      p3: { items: [row({ id: "c" })], next_cursor: "p2" },
    });
    const files = await listSessionFiles(pager, "s1", () => true);
    expect(files?.map((file) => [file.id, file.direction])).toEqual([
      ["a", "in"],
      ["b", "out"],
      ["c", "in"],
    ]);
    expect(pager.asked).toEqual([null, "p2", "p3"]);
  });

  it("gives up after its page limit on an endless chain", async () => {
    let n = 0;
    const pager = { requestArchivePage: vi.fn(async () => ({ items: [], next_cursor: `c${(n += 1)}` })) };
    expect(await listSessionFiles(pager, "s1", () => true)).toEqual([]);
    expect(pager.requestArchivePage).toHaveBeenCalledTimes(MAX_ARCHIVE_PAGES);
  });

  it("drops its result when a newer listing started", async () => {
    let wanted = true;
    const pager = {
      requestArchivePage: vi.fn(async () => {
        wanted = false;
        return { items: [row()], next_cursor: "p2" };
      }),
    };
    expect(await listSessionFiles(pager, "s1", () => wanted)).toBeNull();
    expect(pager.requestArchivePage).toHaveBeenCalledTimes(1);
  });
});

describe("the inspector's session files", () => {
  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  };

  function inputs(overrides: Partial<SessionFilesInputs> = {}): SessionFilesInputs {
    return {
      inspectorOpen: true,
      agentId: "a",
      connection: pagerOf({ "": { items: [row()], next_cursor: null } }),
      online: true,
      features: [ARCHIVE_LIST_FEATURE],
      sessionKey: "s1",
      onError: () => {},
      ...overrides,
    };
  }

  it("asks nothing of an agent without archive listing, offline or with the inspector closed", async () => {
    for (const overrides of [{ features: ["history"] }, { online: false }, { inspectorOpen: false }]) {
      const pager = pagerOf({});
      const { result } = renderHook(() => useSessionFiles(inputs({ ...overrides, connection: pager })));
      await settle();
      expect(pager.asked).toEqual([]);
      expect(result.current).toEqual([]);
    }
  });

  it("lists again while open each time the conversation grows", async () => {
    const pager = pagerOf({ "": { items: [row()], next_cursor: null } });
    const { rerender } = renderHook((props: SessionFilesInputs) => useSessionFiles(props), {
      initialProps: inputs({ connection: pager, conversationLength: 3 }),
    });
    await settle();
    rerender(inputs({ connection: pager, conversationLength: 4 }));
    await settle();
    expect(pager.asked).toHaveLength(2);
  });

  it("shows nothing of another agent's listing, and a late answer for it does not land", async () => {
    let release: (value: unknown) => void = () => {};
    const slow: ArchivePager = { requestArchivePage: () => new Promise((resolve) => (release = resolve)) };
    const { result, rerender } = renderHook((props: SessionFilesInputs) => useSessionFiles(props), { initialProps: inputs() });
    await settle();
    expect(result.current.map((file) => file.id)).toEqual(["f1"]);

    rerender(inputs({ agentId: "b", connection: slow }));
    expect(result.current).toEqual([]);
    rerender(inputs({ agentId: "b", connection: slow, sessionKey: "s9" }));
    await act(async () => {
      release({ items: [row({ id: "late", session_key: "s1" })], next_cursor: null });
      await settle();
    });
    expect(result.current).toEqual([]);
  });

  it("reports a failure of the current listing only", async () => {
    const errors: unknown[] = [];
    const failing: ArchivePager = { requestArchivePage: async () => Promise.reject(new Error("archive_list_timeout")) };
    renderHook(() => useSessionFiles(inputs({ connection: failing, onError: (error) => errors.push(error) })));
    await settle();
    expect(String(errors[0])).toBe("Error: archive_list_timeout");

    let fail: (error: Error) => void = () => {};
    const stale: ArchivePager = { requestArchivePage: () => new Promise((_, reject) => (fail = reject)) };
    const { rerender } = renderHook((props: SessionFilesInputs) => useSessionFiles(props), {
      initialProps: inputs({ connection: stale, onError: (error) => errors.push(error) }),
    });
    rerender(inputs({ inspectorOpen: false, connection: stale, onError: (error) => errors.push(error) }));
    await act(async () => {
      fail(new Error("late"));
      await settle();
    });
    expect(errors).toHaveLength(1);
  });
});
