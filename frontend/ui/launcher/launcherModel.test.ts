import { describe, expect, it } from "vitest";
import type { AgentSummary } from "../snapshot";
import { cycleLauncherAgent, launcherTransportTag, mapLauncherKey, newLauncherId, type LauncherKeyEvent } from "./launcherModel";

function key(partial: Partial<LauncherKeyEvent>): LauncherKeyEvent {
  return { key: "", code: "", metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...partial };
}

describe("mapLauncherKey", () => {
  const empty = { inputText: "", hasAttachments: false };
  const typed = { inputText: "сделай отчёт", hasAttachments: false };
  const blankWithFile = { inputText: "   ", hasAttachments: true };

  it.each([
    ["Escape hides", key({ key: "Escape" }), typed, { type: "hide" }],
    ["Tab cycles forward", key({ key: "Tab" }), empty, { type: "cycle_agent", direction: 1 }],
    ["Shift+Tab cycles back", key({ key: "Tab", shiftKey: true }), empty, { type: "cycle_agent", direction: -1 }],
    ["Ctrl+Shift+Digit2 captures", key({ code: "Digit2", key: "@", ctrlKey: true, shiftKey: true }), typed, { type: "capture_screenshot" }],
    ["Meta+Shift+2 captures", key({ key: "2", metaKey: true, shiftKey: true }), empty, { type: "capture_screenshot" }],
    ["Ctrl+Shift+@ on another layout captures", key({ key: "@", code: "Quote", ctrlKey: true, shiftKey: true }), empty, { type: "capture_screenshot" }],
    ["Ctrl+Digit2 without Shift is nothing", key({ code: "Digit2", key: "2", ctrlKey: true }), empty, null],
    ["Ctrl+Enter with text sends and hides", key({ key: "Enter", ctrlKey: true }), typed, { type: "submit_and_hide" }],
    ["Meta+Enter with only an attachment sends and hides", key({ key: "Enter", metaKey: true }), blankWithFile, { type: "submit_and_hide" }],
    ["Ctrl+Enter with nothing is nothing", key({ key: "Enter", ctrlKey: true }), { inputText: "  ", hasAttachments: false }, null],
    ["Shift+Enter is left to the field", key({ key: "Enter", shiftKey: true }), typed, null],
    ["Enter with text sends and opens", key({ key: "Enter" }), typed, { type: "submit_and_open" }],
    ["Enter with only an attachment sends and opens", key({ key: "Enter" }), blankWithFile, { type: "submit_and_open" }],
    ["Enter with an empty field is nothing", key({ key: "Enter" }), empty, null],
    ["Space in an empty field starts push-to-talk", key({ key: " ", code: "Space" }), empty, { type: "start_ptt" }],
    ["Shift+Space still starts push-to-talk", key({ key: " ", code: "Space", shiftKey: true }), { inputText: " ", hasAttachments: true }, { type: "start_ptt" }],
    ["Space by code alone counts", key({ key: "Unidentified", code: "Space" }), empty, { type: "start_ptt" }],
    ["Space after text types a space", key({ key: " ", code: "Space" }), typed, null],
    ["Alt+Space is not push-to-talk", key({ key: " ", code: "Space", altKey: true }), empty, null],
    ["Ctrl+Space is not push-to-talk", key({ key: " ", code: "Space", ctrlKey: true }), empty, null],
    ["a letter is nothing", key({ key: "a", code: "KeyA" }), empty, null],
  ])("%s", (_label, event, input, action) => {
    expect(mapLauncherKey(event, input)).toEqual(action);
  });
});

function agent(id: string, extra: Partial<AgentSummary> = {}): AgentSummary {
  return { id, name: id, online: true, unreadCount: 0, pendingApprovals: 0, transport: "relay-se", ...extra };
}

describe("cycleLauncherAgent", () => {
  const three = [agent("a"), agent("b"), agent("c")];

  it("walks the list round in both directions", () => {
    const forward: string[] = [];
    let current: string | null = "a";
    for (let i = 0; i < 3; i += 1) {
      current = cycleLauncherAgent(three, current, 1)?.id ?? null;
      forward.push(current ?? "-");
    }
    expect(forward).toEqual(["b", "c", "a"]);
    expect(cycleLauncherAgent(three, "a", -1)?.id).toBe("c");
  });

  it.each([
    ["an empty list", [], "a", null],
    ["no current agent", three, null, "a"],
    ["a current agent that left the list", three, "gone", "a"],
  ])("gives the first agent or none for %s", (_label, list, current, expected) => {
    expect(cycleLauncherAgent(list, current, 1)?.id ?? null).toBe(expected);
  });

  // A request for an agent that is away would wait where nobody sees it.
  const away = { online: false, transport: "offline" } as const;
  it.each([
    ["passes over agents away, forward", [agent("a"), agent("b", away), agent("c")], "a", 1, "c"],
    ["passes over agents away, backward", [agent("a"), agent("b", away), agent("c")], "c", -1, "a"],
    ["goes round past the end", [agent("a"), agent("b"), agent("c", away)], "b", 1, "a"],
    ["starts at the first online agent", [agent("a", away), agent("b")], null, 1, "b"],
    ["leaves an agent away for the one online", [agent("a", away), agent("b")], "a", 1, "b"],
    ["stays on the only agent online", [agent("a"), agent("b", away)], "a", 1, "a"],
    ["walks them all while none is online", [agent("a", away), agent("b", away)], "a", 1, "b"],
  ] as const)("%s", (_label, list, current, direction, expected) => {
    expect(cycleLauncherAgent(list, current, direction)?.id).toBe(expected);
  });
});

describe("launcherTransportTag", () => {
  it.each([
    [{ transport: "lan", latencyMs: 12 }, { label: "LAN · 12 мс", isLan: true, isOffline: false }],
    [{ transport: "lan" }, { label: "LAN", isLan: true, isOffline: false }],
    [{ transport: "relay-ru", latencyMs: 0 }, { label: "Relay RU · 0 мс", isLan: false, isOffline: false }],
    [{ transport: "relay-se", latencyMs: 85 }, { label: "Relay SE · 85 мс", isLan: false, isOffline: false }],
    [{ transport: "offline", latencyMs: 5 }, { label: "Оффлайн", isLan: false, isOffline: true }],
    [{ transport: "lan", online: false, latencyMs: 5 }, { label: "Оффлайн", isLan: false, isOffline: true }],
  ] as const)("%j", (extra, tag) => {
    expect(launcherTransportTag(agent("x", extra))).toEqual(tag);
  });
});

describe("newLauncherId", () => {
  it("joins the prefix, the time and at most five base-36 digits", () => {
    expect(newLauncherId("shot", 1_700_000_000_000, 0.5)).toBe("shot-1700000000000-i");
    expect(newLauncherId("file")).toMatch(/^file-\d+-[0-9a-z]{1,5}$/);
  });
});
