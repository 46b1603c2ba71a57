// @vitest-environment happy-dom
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import type { MessageView } from "../snapshot";
import { NewMessageAnnouncer } from "./NewMessageAnnouncer";

afterEach(cleanup);

function message(id: string, text: string, overrides: Partial<MessageView> = {}): MessageView {
  return { id, agentId: "a1", sessionId: "s1", text, role: "assistant", createdAt: 0, arrivedLive: true, ...overrides };
}

function mount(conversation: string, messages: MessageView[]) {
  const view = render(<NewMessageAnnouncer conversation={conversation} agentName="Домашний" messages={messages} />);
  const region = view.container.querySelector("[aria-live]")!;
  return {
    region,
    said: () => [...region.querySelectorAll("p")].map((p) => p.textContent),
    show: (nextConversation: string, next: MessageView[]) =>
      view.rerender(<NewMessageAnnouncer conversation={nextConversation} agentName="Домашний" messages={next} />),
  };
}

describe("NewMessageAnnouncer", () => {
  it("is a polite region that reads each new agent message as it arrives", () => {
    const opened = [message("m1", "давнее")];
    const { region, said, show } = mount("a1 s1", opened);
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(said()).toEqual([]);
    show("a1 s1", [...opened, message("u", "вопрос", { role: "user" })]);
    expect(said()).toEqual([]);
    show("a1 s1", [...opened, message("u", "вопрос", { role: "user" }), message("m2", "ответ")]);
    expect(said()).toEqual(["Домашний: ответ"]);
  });

  it("reads the same words twice as two additions and keeps only the last few", () => {
    const { said, show } = mount("a1 s1", []);
    const shown: MessageView[] = [];
    for (let i = 0; i < 5; i++) {
      shown.push(message(`m${i}`, "ок"));
      show("a1 s1", [...shown]);
    }
    expect(said()).toEqual(["Домашний: ок", "Домашний: ок", "Домашний: ок"]);
  });

  it("reads nothing of another conversation it is switched to, and forgets what it said", () => {
    const { said, show } = mount("a1 s1", []);
    show("a1 s1", [message("m1", "ответ")]);
    expect(said()).toEqual(["Домашний: ответ"]);
    show("a1 s2", [message("x1", "чужое"), message("x2", "ещё")]);
    expect(said()).toEqual([]);
    show("a1 s2", [message("x1", "чужое"), message("x2", "ещё"), message("x3", "новое")]);
    expect(said()).toEqual(["Домашний: новое"]);
  });
});
