// @vitest-environment happy-dom
// A message from an agent changes the conversation and a session's preview,
// or another agent's unread count: the parts of the window that show none of
// that are not drawn again.
import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../../testing/fakeShell";
import { mainWindowWorld, type MainWindowWorld } from "../../testing/mainWindowFixture";
import { countRenders, type RenderCounts } from "../../testing/renderCounts";
import { fakeStreamLayout, type StreamLayout } from "../../testing/streamLayout";
import { frameBatchesHolding } from "./frameBatch";
import { MainWindow } from "./MainWindow";

vi.setConfig({ testTimeout: 30_000 });

let renders: RenderCounts;
let world: MainWindowWorld;
let layout: StreamLayout;

beforeEach(() => {
  layout = fakeStreamLayout();
  installFakeShell({ answers: { update_tray_status: { result: null } } });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  renders = countRenders();
});

afterEach(() => {
  renders.stop();
  cleanup();
  layout.restore();
  removeFakeShell();
  vi.restoreAllMocks();
});

async function shown() {
  await waitFor(() => expect(frameBatchesHolding()).toBe(0));
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

/** Agent "a" shown with two sessions and a short conversation in the first; agent "b" beside it. */
async function windowInUse() {
  world = await mainWindowWorld(["a", "b"]);
  render(<MainWindow services={world.services} />);
  await waitFor(() => expect(world.controller.booted).toBe(true));
  act(() => {
    world.controller.pool.setActive("a");
  });
  for (const id of ["a", "b"]) act(() => world.connections.get(id)!.greet(id));
  const a = world.connections.get("a")!;
  act(() => {
    a.emit({
      type: "sessions",
      frame: { t: "sessions", items: [{ session_key: "s1", title: "Первый", last_ts: 2 }, { session_key: "s2", title: "Второй", last_ts: 1 }] },
    });
    a.emit({ type: "session_opened", frame: { t: "session_opened", session_key: "s1" } });
    const messages = ["вопрос", "ответ"].map((text, i) => ({ id: `s1-${i}`, role: i % 2 ? "assistant" : "user", text, ts: i + 1 }));
    a.emit({ type: "history", frame: { t: "history", session_key: "s1", messages, has_more: false } });
  });
  await shown();
}

const QUIET = ["ChatHeader", "ChatSearchBar", "Composer", "CommandPalette", "MainPairingDialog", "MainDrawers", "SettingsDrawer", "ModelPicker", "ChannelsDrawer", "LiveCallScreen"];

interface Case {
  name: string;
  from: string;
  /** Drawn again. */
  drawn: string[];
  /** Drawn again once: the one row of a list that changed. */
  once: string[];
  /** Not drawn again at all. */
  quiet: string[];
}

const cases: Case[] = [
  {
    name: "in the conversation shown",
    from: "a",
    drawn: ["ChatStream", "SessionSidebar"],
    once: ["SessionRow", "MessageBubble"],
    quiet: [...QUIET, "AgentRail"],
  },
  {
    name: "from an agent not shown",
    from: "b",
    drawn: ["AgentRail"],
    once: [],
    quiet: [...QUIET, "SessionRow", "MessageBubble"],
  },
];

it.each(cases)("a message $name draws again only what it changes", async ({ from, drawn, once, quiet }) => {
  await windowInUse();
  renders.clear();
  act(() => world.connections.get(from)!.emit({ type: "message", frame: { t: "msg", id: "new", role: "assistant", text: "новое", ts: 10 } }));
  await shown();

  expect(drawn.filter((name) => renders.of(name) === 0)).toEqual([]);
  expect(once.map((name) => [name, renders.of(name)])).toEqual(once.map((name) => [name, 1]));
  expect(quiet.filter((name) => renders.of(name) > 0)).toEqual([]);
  if (from === "a") {
    expect(document.querySelector(".zun-chat-stream")?.textContent).toContain("новое");
    const preview = [...document.querySelectorAll(".zun-session-item")].find((row) => row.textContent?.includes("Первый"));
    expect(preview?.querySelector(".zun-session-preview")?.textContent).toBe("новое");
  } else {
    expect(document.querySelector(".zun-chat-stream")?.textContent).not.toContain("новое");
  }
});
