// @vitest-environment happy-dom
import { render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatStream } from "../chat/ChatStream";
import { buildPaletteItems, builtInPaletteActions } from "../chat/commandPalette";
import { SessionSidebar } from "../chat/SessionSidebar";
import { fakeAgent } from "../../testing/workspaceFixtures";
import { keyHint, modifierLabelFor } from "./keyHint";

afterEach(() => vi.restoreAllMocks());

describe("keyHint", () => {
  it.each<[string, string]>([
    ["Linux x86_64", "Ctrl+K"],
    ["Linux aarch64", "Ctrl+K"],
    ["MacIntel", "⌘K"],
    ["", "⌘K"],
  ])("on the platform %j reads %s", (platform, expected) => {
    expect(keyHint("K", modifierLabelFor(platform))).toBe(expected);
  });
});

describe("the hints on Linux", () => {
  it("name Ctrl in the sidebar, the empty conversation and the palette", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    const sidebar = render(
      <SessionSidebar
        agent={fakeAgent("a1")}
        sessions={[]}
        activeSessionId=""
        iconStyle="icons3d"
        onSelectSession={() => {}}
        onNewSession={() => {}}
      />,
    );
    expect([...sidebar.container.querySelectorAll("kbd")].map((kbd) => kbd.textContent)).toEqual(["Ctrl+B", "Ctrl+N"]);
    render(
      <ChatStream
        messages={[]}
        agentName="Дом"
        searchQuery=""
        activeSearchMessageId={null}
        contextMenu={null}
        onSetContextMenu={() => {}}
        onReplyMessage={() => {}}
        onApproveDecision={() => {}}
        onClarifySelect={() => {}}
        onDropFilesOnChat={() => {}}
      />,
    );
    expect(screen.getByText(/для быстрого перехода/).querySelector("kbd")?.textContent).toBe("Ctrl+K");
    const actions = builtInPaletteActions({ sidebarOpen: true, inspectorOpen: false, liveVoiceActive: false });
    expect(actions.slice(0, 4).map((action) => action.shortcut)).toEqual(["Ctrl+N", "Ctrl+B", "Ctrl+I", "Ctrl+F"]);
    expect(buildPaletteItems([fakeAgent("a1")], [], [])[0]?.shortcut).toBe("Ctrl+1");
  });
});
