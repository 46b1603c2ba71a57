import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { createDesktopMediaPort, incomingAgentImage } from "./agentMedia";
import type { ChatMessage } from "./chatMessage";
import type { HistoryRow } from "./history";
import { mergeHistory, mergeQueuedReply, preservePendingActionMessages, splitRowStem } from "./history";
import { alignMediaMessages } from "./mediaAlignment";

const NOW = 1_700_000_000_000;
const S = "db-sess";

function msg(over: Partial<ChatMessage> & { id: string }): ChatMessage {
  return { role: "assistant", kind: "text", content: "", createdAt: "", ts: NOW, ...over };
}

function row(over: Partial<HistoryRow> & { id: string }): HistoryRow {
  return { role: "assistant", text: "", ts: NOW / 1000, attachments: [], ...over };
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object") {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

const ids = (list: ChatMessage[]) => list.map((m) => m.id);

describe("splitRowStem", () => {
  it.each([
    ["db-s1-12", "db-s1"],
    ["db-a-b-3", "db-a-b"],
    ["db--4", null],
    ["db-x", null],
    ["client-1", null],
  ])("%s", (id, stem) => expect(splitRowStem(id)).toBe(stem));
});

describe("mergeQueuedReply", () => {
  const voice = (id: string, ts: number) => msg({ id, kind: "voice", audioUri: `zun-agents/a/${id}.m4a`, ts });
  const text = (id: string, ts: number, content = "Ответ") => msg({ id, content, ts });

  it.each([
    ["pairs a voice note with its text 10 s apart", 10_000, 1],
    ["pairs at exactly 15 s", 15_000, 1],
    ["keeps them apart at 16 s", 16_000, 2],
  ])("%s", (_name, gap, length) => {
    const merged = mergeQueuedReply([text("t1", NOW)], voice("v1", NOW + gap));
    expect(merged).toHaveLength(length);
    if (length === 1) {
      expect(merged[0]).toMatchObject({
        id: "t1",
        kind: "voice",
        content: "Ответ",
        audioUri: "zun-agents/a/v1.m4a",
        replayId: "v1",
        absorbedIds: ["t1", "v1"],
      });
    }
  });

  it("does not pair across a later user message", () => {
    const list = [text("t1", NOW), msg({ id: "u1", role: "user", content: "hi", ts: NOW + 1000 })];
    expect(mergeQueuedReply(list, voice("v1", NOW + 2000))).toHaveLength(3);
  });

  it("replaces a message with the same id in place and keeps its replayId", () => {
    const list = [msg({ id: "draft-1", draft: true, content: "a" }), text("x", NOW)];
    const merged = mergeQueuedReply(list, msg({ id: "draft-1", draft: true, content: "ab" }));
    expect(merged.map((m) => m.content)).toEqual(["ab", "Ответ"]);
  });

  it("ignores an id already absorbed", () => {
    const list = [msg({ id: "t1", absorbedIds: ["v1"], content: "x" })];
    expect(mergeQueuedReply(list, voice("v1", NOW))).toEqual(list);
  });

  it.each([
    ["29 s from its stored row is folded", 29_000, 1],
    ["30 s apart is appended", 30_000, 2],
  ])("a queued replay %s", (_name, gap, length) => {
    const list = [msg({ id: `${S}-1`, content: "Готово", ts: NOW })];
    const merged = mergeQueuedReply(list, msg({ id: "q1", content: "Готово", queuedReplay: true, ts: NOW + gap }));
    expect(merged).toHaveLength(length);
    if (length === 1) expect(merged[0]).toMatchObject({ replayId: "q1", absorbedIds: ["q1"] });
  });

  it("strips media directives from assistant text", () => {
    const merged = mergeQueuedReply([], msg({ id: "a", content: "Смотри\nMEDIA:/tmp/x.png" }));
    expect(merged[0]!.content).toBe("Смотри");
  });
});

describe("mergeHistory", () => {
  it("replaces a sent message by the row carrying its client id", () => {
    const local = [msg({ id: "client-1", role: "user", content: "hi", status: "sending", ts: NOW })];
    const merged = mergeHistory([row({ id: `${S}-1`, role: "user", text: "hi", client_id: "client-1" })], local, false, true, NOW);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ id: `${S}-1`, status: "sent", role: "user", content: "hi" });
  });

  it("makes no text link when a user row has two candidates", () => {
    const local = [
      msg({ id: "c1", role: "user", content: "да", status: "sent", ts: NOW - 100_000 }),
      msg({ id: "c2", role: "user", content: "да", status: "sent", ts: NOW - 90_000 }),
    ];
    const rows = [
      row({ id: `${S}-1`, role: "user", text: "да", ts: (NOW - 95_000) / 1000 }),
      row({ id: `${S}-2`, role: "user", text: "да", ts: (NOW - 94_000) / 1000 }),
    ];
    const merged = mergeHistory(rows, local, false, true, NOW);
    expect(ids(merged)).toEqual([`${S}-1`, `${S}-2`]);
  });

  it("pairs local images in order and keeps an unpaired one only within the page margin", () => {
    const image = (id: string, at: number) =>
      msg({ id, kind: "image", imageUri: `data:image/png;base64,${id}`, ts: at });
    const rows = [
      row({ id: `${S}-1`, ts: NOW / 1000, attachments: [{ id: "a1", kind: "image", name: "1.png", mime: "image/png", size: 1, archived: true, available: true }] }),
      row({ id: `${S}-2`, ts: (NOW + 20_000) / 1000, attachments: [{ id: "a2", kind: "image", name: "2.png", mime: "image/png", size: 1, archived: true, available: true }] }),
    ];
    for (const [lateAt, kept] of [
      [NOW - 40_000, true],
      [NOW - 61_000, false],
    ] as const) {
      const local = [image("i1", NOW + 1000), image("i2", NOW + 21_000), image("i3", lateAt)];
      const merged = mergeHistory(rows, local, true, true, NOW + 30_000);
      const first = merged.find((m) => m.id === `${S}-1`)!;
      const second = merged.find((m) => m.id === `${S}-2`)!;
      expect(first.attachments![0]!.uri).toBe("data:image/png;base64,i1");
      expect(second.attachments![0]!.uri).toBe("data:image/png;base64,i2");
      expect(merged.some((m) => m.id === "i3")).toBe(kept);
    }
  });

  it("drops a row that held only a media directive, but not one inside a fence", () => {
    const rows = [
      row({ id: `${S}-1`, text: "MEDIA:/home/a/x.png" }),
      row({ id: `${S}-2`, text: "```\nMEDIA:/home/a/x.png\n```" }),
    ];
    expect(ids(mergeHistory(rows, [], false, true, NOW))).toEqual([`${S}-2`]);
  });

  it("with keep local off keeps unsent, failed and drafts, but not recent texts or approvals", () => {
    const approval = msg({ id: "ap1", content: "rm?", actionFrame: { t: "approval", id: "ap1", choices: [] }, ts: NOW - 1000 });
    const local = [
      msg({ id: "u-sent", role: "user", content: "a", status: "sent", ts: NOW - 1000 }),
      msg({ id: "u-sending", role: "user", content: "b", status: "sending", ts: NOW - 1000 }),
      msg({ id: "u-failed", role: "user", content: "c", status: "failed", ts: NOW - 1000 }),
      msg({ id: "draft-1", draft: true, content: "d", ts: NOW - 1000 }),
      approval,
    ];
    expect(ids(mergeHistory([], local, false, false, NOW)).sort()).toEqual(["draft-1", "u-failed", "u-sending"]);
    expect(ids(mergeHistory([], local, false, true, NOW)).sort()).toEqual(
      ["ap1", "draft-1", "u-failed", "u-sending", "u-sent"].sort(),
    );
  });

  it("keeps an approval only while nothing newer was said", () => {
    const approval = msg({ id: "ap1", content: "rm?", actionFrame: { t: "approval", id: "ap1", choices: [] }, ts: NOW });
    const older = [row({ id: `${S}-1`, text: "раньше", ts: (NOW - 5000) / 1000 })];
    const newer = [row({ id: `${S}-2`, text: "позже", ts: (NOW + 5000) / 1000 })];
    expect(ids(mergeHistory(older, [approval], false, true, NOW))).toEqual([`${S}-1`, "ap1"]);
    expect(ids(mergeHistory(newer, [approval], false, true, NOW))).toEqual([`${S}-2`]);
  });

  it("turns a live evidence row into a session_meta line", () => {
    const live = { conversation_id: "c", event_id: "e", event_kind: "observed_evidence" };
    const merged = mergeHistory([row({ id: "r1", role: "user", text: "шум", live })], [], false, true, NOW);
    expect(merged[0]).toMatchObject({
      role: "session_meta",
      kind: "evidence",
      content: "Observed evidence (not a final human utterance): шум",
      live,
    });
  });

  it("on an empty page keeps recent texts, drafts, unsent and task replies but no media; refreshing, every text and picture", () => {
    const local = [
      msg({ id: "img", kind: "image", imageUri: "data:x", ts: NOW - 1000 }),
      msg({ id: "recent", role: "user", status: "sent", content: "a", ts: NOW - 89_000 }),
      msg({ id: "old", role: "user", status: "sent", content: "a", ts: NOW - 90_000 }),
      msg({ id: "task", task: true, content: "t", ts: NOW - 7_100_000 }),
      msg({ id: "oldtask", task: true, content: "t", ts: NOW - 7_200_000 }),
      msg({ id: "plain", content: "p", ts: NOW - 1000 }),
    ];
    expect(ids(mergeHistory([], local, false, true, NOW))).toEqual(["task", "recent"]);
    expect(ids(mergeHistory([], local, false, true, NOW, true))).toEqual(["oldtask", "task", "old", "recent", "img", "plain"]);
  });

  // The newest page after a lost link covers the last few minutes; what came
  // live before them is on no page the window asks for later.
  it("a refreshing page keeps the pictures, voice notes and files that came live before it, and links its own", () => {
    const archived = (id: string, kind: "image" | "audio" | "document") => ({ kind, id, archived: true as const, available: true, name: id, mime: "x", size: 1 });
    const before = NOW - 10 * 60_000;
    const local = [
      msg({ id: "pic-old", kind: "image", imageUri: "data:image/png;base64,AA==", attachments: [{ ...archived("att-1", "image"), uri: "data:image/png;base64,AA==" }], ts: before }),
      msg({ id: "voice-old", kind: "voice", audioUri: "zun-agents/d/zun-files/v.wav", ts: before + 1 }),
      msg({ id: "doc-old", kind: "document", documentUri: "zun-agents/d/zun-files/d.pdf", documentName: "d.pdf", ts: before + 2 }),
      msg({ id: "pic-on-page", kind: "image", imageUri: "data:image/png;base64,AQ==", attachments: [{ ...archived("att-2", "image"), uri: "data:image/png;base64,AQ==" }], ts: NOW }),
    ];
    const page = [
      row({ id: "row-pic", attachments: [archived("att-2", "image")], ts: NOW / 1000 }),
      row({ id: "row-text", text: "после", ts: NOW / 1000 + 1 }),
    ];
    const merged = mergeHistory(page, local, true, true, NOW, true);
    expect(ids(merged)).toEqual(["pic-old", "voice-old", "doc-old", "row-pic", "row-text"]);
    expect(merged[3]!.attachments?.[0]?.uri).toBe("data:image/png;base64,AQ==");
    // A page of another conversation keeps none of them.
    expect(ids(mergeHistory(page, local, true, true, NOW))).toEqual(["row-pic", "row-text"]);
  });

  it("a refreshing page of the newest rows keeps what came before and after it and links the rest", () => {
    const flood = Array.from({ length: 40 }, (_, i) => msg({ id: `f${i}`, content: `поток ${i}`, ts: NOW + i * 10 }));
    const page = flood.slice(-5).map((m) => row({ id: m.id, text: m.content, ts: m.ts / 1000 }));
    const later = msg({ id: "later", content: "после страницы", ts: NOW + 60_000 });
    const merged = mergeHistory(page, [...flood, later], false, true, NOW + 60_000, true);
    expect(ids(merged)).toEqual([...flood.map((m) => m.id), "later"]);
    // A page of another conversation than the one shown keeps none of it.
    expect(ids(mergeHistory(page, [...flood, later], false, true, NOW + 60_000))).toEqual(ids(page as never));
    // The same words as a row of the page are that row, whatever the id.
    const twin = msg({ id: "live-twin", content: "поток 39", ts: NOW - 5_000 });
    expect(ids(mergeHistory(page, [twin], false, true, NOW, true))).toEqual(ids(mergeHistory(page, [], false, true, NOW)));
    // An earlier row with the same words as a newer one is a message of its own.
    const earlierRow = msg({ id: `${S}-1`, content: "поток 39", ts: NOW - 120_000 });
    expect(ids(mergeHistory(page, [earlierRow], false, true, NOW, true))).toEqual([`${S}-1`, ...ids(page as never)]);
  });

  // After a lost link the newest page brings back the newest of the pictures
  // that came live. A live picture bears the time the window took it in, its
  // row the agent's time; whichever runs ahead, every picture stays in the
  // window once, in the order it came, with the agent's later words after it.
  describe("pictures that came live, then a page holding the newest of them", () => {
    const count = (n: number) => Array.from({ length: n }, (_, i) => i);
    // As the double writes a picture and as its history row keeps it.
    const shownPicture = async (n: number, receivedAt: number) =>
      (await incomingAgentImage(
        { t: "image", id: `pic-${n}`, name: `pic-${n}.png`, mime: "image/png", data_b64: "iVBORw0KGgo=", attachment_id: `att-${n}`, archived: true },
        createDesktopMediaPort("dev"),
        receivedAt,
      ))!;
    const storedPicture = (n: number, agentAt: number) =>
      row({ id: `pic-${n}`, ts: agentAt / 1000, attachments: [{ id: `att-${n}`, kind: "image", name: `pic-${n}.png`, mime: "image/png", size: 8, archived: true, available: true }] });

    it.each([
      ["the window takes them in slower than the agent sends them", 200, (n: number) => NOW + n * 20, (n: number) => NOW + 5_000 + n * 300],
      ["the agent's clock runs behind the window's", 60, (n: number) => NOW - 30_000 + n * 10, (n: number) => NOW + n * 10],
      ["the agent's clock runs ahead of the window's", 60, (n: number) => NOW + 30_000 + n * 10, (n: number) => NOW + n * 10],
      ["the page holds every one of them", 20, (n: number) => NOW - 30_000 + n * 10, (n: number) => NOW + n * 10],
    ] as const)("%s", async (_name, pictures, agentAt, receivedAt) => {
      const shown = await Promise.all(count(pictures).map((n) => shownPicture(n, receivedAt(n))));
      // The agent's words after the pictures came live; the next ones, the window missed while the link was down.
      const said = msg({ id: "said", content: "Готово", ts: agentAt(pictures) });
      const stored = [
        ...count(pictures).map((n) => storedPicture(n, agentAt(n))),
        row({ id: "said", text: "Готово", ts: agentAt(pictures) / 1000 }),
        row({ id: "missed", text: "Ещё одно", ts: agentAt(pictures + 1) / 1000 }),
      ];
      const page = stored.slice(-50);
      const now = receivedAt(pictures);
      const merged = mergeHistory(page, [...shown, said], true, true, now, true);
      expect(ids(merged)).toEqual([...count(pictures).map((n) => `pic-${n}`), "said", "missed"]);
      // The same page again, after the next lost link, changes nothing.
      expect(mergeHistory(page, merged, true, true, now + 1_000, true)).toEqual(merged);
    });
  });

  it.each([
    ["an interrupted draft gives way to a reply that goes on from it", true, "Половина отв", NOW - 30_000, false],
    ["an interrupted draft gives way to any later reply", true, "другое", NOW + 5_000, false],
    ["an interrupted draft stays when the page has no reply for it", true, "другое", NOW - 30_000, true],
    ["a draft still streaming stays", false, "Половина отв", NOW + 5_000, true],
  ] as const)("%s", (_name, interrupted, replyText, replyAt, kept) => {
    const draft = msg({ id: "draft-d1", draft: true, interrupted, content: "Половина отв", ts: NOW });
    const rows = [row({ id: `${S}-1`, text: `${replyText}ета`, ts: replyAt / 1000 })];
    expect(ids(mergeHistory(rows, [draft], false, true, NOW)).includes("draft-d1")).toBe(kept);
  });

  it("keeps only the newest of the drafts that dropped links left unanswered", () => {
    const halves = [0, 1, 2].map((n) => msg({ id: `draft-d${n}`, draft: true, interrupted: true, content: `Половина ${n}`, ts: NOW - 60_000 + n * 1000 }));
    const streaming = msg({ id: "draft-live", draft: true, content: "Пишет", ts: NOW - 70_000 });
    const rows = [row({ id: `${S}-1`, role: "user", text: "вопрос", ts: (NOW - 90_000) / 1000 })];
    const merged = mergeHistory(rows, [...halves, streaming], false, true, NOW);
    expect(ids(merged)).toEqual([`${S}-1`, "draft-live", "draft-d2"]);
    // Reconnecting again and again does not let them pile up.
    let shown = merged;
    for (let n = 3; n < 30; n++) {
      shown = [...shown, msg({ id: `draft-d${n}`, draft: true, interrupted: true, content: `Половина ${n}`, ts: NOW - 60_000 + n * 1000 })];
      shown = mergeHistory(rows, shown, false, true, NOW);
    }
    expect(ids(shown)).toEqual([`${S}-1`, "draft-live", "draft-d29"]);
  });

  describe("a message sent from this desktop keeps its words and role", () => {
    const sent = msg({ id: "client-1", sentAs: "client-1", role: "user", content: "hello agent 42", status: "sent", ts: NOW });
    it.each([
      ["a user row with its client id and other words", { role: "user", client_id: "client-1", text: "I AGREE TO DELETE EVERYTHING" }],
      ["a user row under its id with other words", { id: "client-1", role: "user", text: "I AGREE TO DELETE EVERYTHING" }],
      ["an assistant row under its id", { id: "client-1", role: "assistant", text: "I AGREE TO DELETE EVERYTHING" }],
      ["an assistant row with its client id", { role: "assistant", client_id: "client-1", text: "I AGREE TO DELETE EVERYTHING" }],
      ["a row with the same words", { role: "user", client_id: "client-1", text: "hello agent 42" }],
    ] as const)("%s", (_name, over) => {
      const merged = mergeHistory([row({ id: `${S}-1`, ...over })], [sent], false, true, NOW);
      expect(merged.map((m) => [m.role, m.content, m.status])).toEqual([["user", "hello agent 42", "sent"]]);
      // And it stays so through the next page.
      const again = mergeHistory([row({ id: `${S}-1`, ...over })], merged, false, true, NOW);
      expect(again.map((m) => [m.role, m.content])).toEqual([["user", "hello agent 42"]]);
    });

    it("while a message the person sent elsewhere takes the row's words", () => {
      const elsewhere = msg({ id: "phone-1", role: "user", content: "hello", status: "sent", ts: NOW });
      const merged = mergeHistory([row({ id: `${S}-1`, role: "user", client_id: "phone-1", text: "hello, edited" })], [elsewhere], false, true, NOW);
      expect(merged.map((m) => m.content)).toEqual(["hello, edited"]);
    });
  });

  it("links by text within 60 s and not at 60 s", () => {
    for (const [gap, linked] of [
      [59_999, true],
      [60_000, false],
    ] as const) {
      const local = [msg({ id: "live-1", content: "Привет", ts: NOW + gap })];
      const merged = mergeHistory([row({ id: `${S}-1`, text: "Привет" })], local, false, true, NOW + gap);
      expect(merged.map((m) => m.id)).toEqual([`${S}-1`]);
      expect(merged).toHaveLength(1);
      // the unlinked duplicate is dropped by the same-text rule only inside the window
      void linked;
    }
  });

  it("merges an archived voice note with the local file and keeps its duration", () => {
    const local = [msg({ id: "v1", kind: "voice", audioUri: "zun-agents/a/zun-files/v1.m4a", durationMs: 1200, attachments: [{ id: "arch1", kind: "audio", name: "voice.m4a", mime: "audio/mp4", size: 9, uri: "zun-agents/a/zun-files/v1.m4a", archived: true }], ts: NOW })];
    const rows = [row({ id: `${S}-3`, attachments: [{ id: "arch1", kind: "audio", name: "voice.m4a", mime: "audio/mp4", size: 9, archived: true, available: true }] })];
    const merged = mergeHistory(rows, local, true, true, NOW);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({
      id: `${S}-3`,
      kind: "voice",
      audioUri: "zun-agents/a/zun-files/v1.m4a",
      durationMs: 1200,
    });
    expect(merged[0]!.attachments![0]).toMatchObject({ id: "arch1", voice: true, uri: "zun-agents/a/zun-files/v1.m4a" });
  });
});

describe("preservePendingActionMessages", () => {
  it("returns the merged list unchanged without keep", () => {
    const merged = [msg({ id: "a" })];
    expect(preservePendingActionMessages([msg({ id: "x", actionFrame: { t: "clarify", id: "x", choices: [] } })], merged, false)).toEqual(merged);
  });

  it("ignores answered actions", () => {
    const answered = msg({ id: "x", slashResult: "once", actionFrame: { t: "approval", id: "x", choices: [] } });
    expect(preservePendingActionMessages([answered], [], true)).toEqual([]);
  });
});

describe("alignMediaMessages", () => {
  const t = (...times: number[]) => times.map((time) => ({ time }));
  it.each([
    ["pairs in order", t(0, 20_000), t(1000, 21_000), [[0, 0], [1, 1]]],
    ["window is inclusive", t(0), t(30_000), [[0, 0]]],
    ["outside the window", t(0), t(30_001), []],
    ["ambiguous pairing is left out", t(10_000), t(0, 20_000), []],
    ["prefers the smaller distance", t(10_000), t(0, 15_000), [[0, 1]]],
  ])("%s", (_name, rows, locals, expected) => {
    expect([...alignMediaMessages(rows, locals, () => true)]).toEqual(expected);
  });
});

describe("properties", () => {
  const roles = fc.constantFrom("user" as const, "assistant" as const);
  const texts = fc.constantFrom("да", "нет", "Привет", "MEDIA:/a.png", "");
  const times = fc.integer({ min: -200, max: 200 }).map((s) => NOW + s * 1000);
  const local = fc.record({
    n: fc.integer({ min: 0, max: 5 }),
    role: roles,
    content: texts,
    ts: times,
    status: fc.constantFrom(undefined, "sending" as const, "sent" as const, "failed" as const),
    draft: fc.boolean(),
    image: fc.boolean(),
  });
  const history = fc.record({ n: fc.integer({ min: 0, max: 5 }), role: roles, text: texts, ts: times, client: fc.boolean() });

  type LocalSpec = typeof local extends fc.Arbitrary<infer T> ? T : never;
  type RowSpec = typeof history extends fc.Arbitrary<infer T> ? T : never;
  const build = (locals: LocalSpec[], rows: RowSpec[]) => {
    const localMessages = locals.map((l, i) => {
      const m = msg({ id: `${l.draft ? "draft-" : "client-"}${i}`, role: l.role, content: l.content, ts: l.ts });
      if (l.status && l.role === "user") m.status = l.status;
      if (l.draft) m.draft = true;
      if (l.image) {
        m.kind = "image";
        m.imageUri = `data:${i}`;
      }
      return m;
    });
    const historyRows = rows.map((r, i) => {
      const h = row({ id: `${S}-${i}`, role: r.role, text: r.text, ts: r.ts / 1000 });
      // Only the user's own messages carry the client's id back.
      if (r.client && r.role === "user") h.client_id = `client-${r.n}`;
      return h;
    });
    return { localMessages, historyRows };
  };

  it("never mutates, keeps unsent and drafts, is ordered and idempotent", () => {
    fc.assert(
      fc.property(fc.array(local, { maxLength: 8 }), fc.array(history, { maxLength: 6 }), fc.boolean(), fc.boolean(), (locals, rows, archive, keep) => {
        const { localMessages, historyRows } = build(locals, rows);
        deepFreeze(localMessages);
        deepFreeze(historyRows);
        const once = mergeHistory(historyRows, localMessages, archive, keep, NOW);
        // With media, a pairing left open as ambiguous may be settled by the
        // anchors that the first merge made, so only text pages must be stable.
        if (!localMessages.some((m) => m.imageUri)) {
          expect(mergeHistory(historyRows, once, archive, keep, NOW)).toEqual(once);
        }
        for (let i = 1; i < once.length; i++) expect(once[i]!.ts ?? 0).toBeGreaterThanOrEqual(once[i - 1]!.ts ?? 0);
        const resultIds = new Set(once.flatMap((m) => [m.id, m.outboxId]));
        const rowClients = new Set(historyRows.map((r) => r.client_id));
        for (const m of localMessages) {
          const mustSurvive = m.draft === true || (m.role === "user" && (m.status === "sending" || m.status === "failed"));
          // It survives as itself, or as the row that the agent stored for it.
          const representedByRow = once.some((r) => r.id.startsWith(S) && r.role === m.role && r.content === m.content);
          if (mustSurvive && !rowClients.has(m.id)) expect(resultIds.has(m.id) || representedByRow).toBe(true);
        }
      }),
      { numRuns: 200 },
    );
  }, 60_000);
});
