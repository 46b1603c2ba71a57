// @vitest-environment happy-dom
// Typing draws the composer again and not the conversation around it, while
// what was typed still goes out with Enter and stays the agent's draft.
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, expect, it, vi } from "vitest";
import type { MessageView } from "../snapshot";
import { fakeStreamLayout } from "../../testing/streamLayout";
import { memoryPageSession, workspaceShellProps } from "../../testing/workspaceFixtures";
import { WorkspaceShell } from "./WorkspaceShell";

const streamDrawn = vi.hoisted(() => ({ count: 0 }));
vi.mock("./ChatStream", async (importOriginal) => {
  const real = await importOriginal<typeof import("./ChatStream")>();
  return {
    ...real,
    ChatStream: (props: Parameters<typeof real.ChatStream>[0]) => {
      streamDrawn.count += 1;
      return real.ChatStream(props);
    },
  };
});

const layout = fakeStreamLayout();
afterEach(() => {
  cleanup();
  layout.restore();
});

const messages: MessageView[] = Array.from({ length: 30 }, (_, n) => ({
  id: `m${n}`,
  agentId: "a1",
  sessionId: "s1",
  text: `сообщение ${n}`,
  role: n % 2 === 0 ? "assistant" : "user",
  createdAt: n,
}));

it("draws only the composer for each keystroke, and sends and keeps what was typed", () => {
  const pageSession = memoryPageSession();
  const onSendMessage = vi.fn();
  const props = workspaceShellProps({ messages, pageSession, onSendMessage });
  render(<WorkspaceShell {...props} />);
  const field = document.querySelector(".zun-composer-textarea") as HTMLTextAreaElement;
  const before = streamDrawn.count;
  for (const typed of ["П", "Пр", "При", "Прив", "Привет"]) fireEvent.input(field, { target: { value: typed } });

  expect(streamDrawn.count).toBe(before);
  expect(field.value).toBe("Привет");
  expect(pageSession.drafts()).toEqual({ a1: "Привет" });
  expect(screen.getByTitle("Отправить сообщение").hasAttribute("disabled")).toBe(false);

  fireEvent.keyDown(field, { key: "Enter" });
  expect(onSendMessage).toHaveBeenCalledWith(expect.objectContaining({ agentId: "a1", text: "Привет" }));
  expect(field.value).toBe("");
  expect(pageSession.drafts()).toEqual({});
});
