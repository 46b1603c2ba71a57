import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../core/chatMessage";
import { messageView } from "./controllerViews";

const mine = (over: Partial<ChatMessage>): ChatMessage => ({
  id: "m1",
  role: "user",
  kind: "text",
  content: "привет",
  createdAt: "",
  ts: 1,
  ...over,
});

describe("what the bubble of the person's message says of its delivery", () => {
  it.each<[string, Partial<ChatMessage>, { sending?: boolean; waiting?: string; unsent?: string }]>([
    ["on its way", { status: "sending" }, { sending: true }],
    ["the agent silent", { status: "sending", waiting: "agent_silent" }, { sending: true, waiting: "Агент не отвечает — ждём ответа…" }],
    ["the agent away", { status: "sending", waiting: "agent_away" }, { sending: true, waiting: "Ждёт подключения агента…" }],
    // A mark left from its wait says nothing once the message ended.
    ["sent", { status: "sent", waiting: "agent_silent" }, {}],
    ["failed", { status: "failed", deliveryError: "offline_too_long", waiting: "agent_away" }, { unsent: "Сообщение не отправлено: агент не подключён" }],
  ])("%s", (_case, over, expected) => {
    const view = messageView(mine(over), "a", "s", new Set());
    expect({ sending: view.sending, waiting: view.waiting, unsent: view.unsent }).toEqual({
      sending: expected.sending,
      waiting: expected.waiting,
      unsent: expected.unsent,
    });
  });
});
