// @vitest-environment happy-dom
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatHeader } from "../chat/ChatHeader";
import { fakeAgent } from "../../testing/workspaceFixtures";
import { cleanDisplayName, DISPLAY_NAME_MAX_CHARS } from "./DisplayName";

afterEach(cleanup);

describe("cleanDisplayName", () => {
  const cases: [string, string, string][] = [
    ["an ordinary name as it stands", "Домашний агент", "Домашний агент"],
    ["a right-to-left override cannot turn fdp.exe into exe.pdf", "Invoice \u202Efdp.exe", "Invoice fdp.exe"],
    ["an override closed by a pop", "\u202Eexe.txt\u202C Agent", "exe.txt Agent"],
    ["isolates, marks and the Arabic letter mark", "\u2066a\u2069\u2067b\u2068c\u200E\u200F\u061Cd", "abcd"],
    ["embeddings", "\u202Aa\u202Bb", "ab"],
    ["line breaks and tabs become one space", "one\r\n\ttwo\u2028three", "one two three"],
    ["other control characters go", "a\u0000b\u0007c\u001Bd\u007Fe\u0090f", "abcdef"],
    ["right-to-left letters stay", "שלום agent", "שלום agent"],
    ["blank around the name is trimmed", "  \u202E name \n", "name"],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(cleanDisplayName(input)).toBe(expected);
  });

  it("cuts a very long name by whole code points and marks the cut", () => {
    expect(cleanDisplayName("x".repeat(20_000))).toBe(`${"x".repeat(DISPLAY_NAME_MAX_CHARS)}…`);
    const emoji = "😀".repeat(DISPLAY_NAME_MAX_CHARS + 10);
    expect(cleanDisplayName(emoji)).toBe(`${"😀".repeat(DISPLAY_NAME_MAX_CHARS)}…`);
    expect(cleanDisplayName("😀".repeat(DISPLAY_NAME_MAX_CHARS))).toBe("😀".repeat(DISPLAY_NAME_MAX_CHARS));
  });
});

describe("names shown in the header", () => {
  it("shows the agent's name and the session's title cleaned, each in its own isolate", () => {
    const { container } = render(
      <ChatHeader
        agent={fakeAgent("a1", { name: "\u202Eexe.txt\u202C Agent" })}
        sessionTitle={"Invoice \u202Efdp.exe"}
        iconStyle="icons3d"
        sidebarOpen
        inspectorOpen={false}
        liveVoiceActive={false}
        onToggleSidebar={vi.fn()}
        onOpenModelPicker={vi.fn()}
        onToggleLiveVoice={vi.fn()}
        onOpenSearch={vi.fn()}
        onToggleInspector={vi.fn()}
        onOpenCommandPalette={vi.fn()}
      />,
    );
    const isolates = [...container.querySelectorAll("bdi")];
    expect(isolates.map((element) => [element.getAttribute("dir"), element.textContent, element.getAttribute("title")])).toEqual([
      ["auto", "exe.txt Agent", "exe.txt Agent"],
      ["auto", "Invoice fdp.exe", "Invoice fdp.exe"],
    ]);
    expect(container.querySelector(".zun-header-agent-name")).toBe(isolates[0]);
  });
});
