// The person's own messages belong to the person: no item from an agent
// changes or replaces one, whatever id the agent gives it. An agent item
// whose id is taken by one of them is kept under an id of its own.
import type { ChatMessage } from "./chatMessage";

// Not a form an agent's id or a client id takes, so the two never meet again.
const AGENT_SIDE = "#agent";

function holdsId(message: ChatMessage, id: string): boolean {
  return message.id === id || message.sentAs === id || message.replayId === id || (message.absorbedIds ?? []).includes(id);
}

/** The person's message that already goes by `id`, if any. */
export function ownMessageWithId(messages: readonly ChatMessage[], id: string): ChatMessage | undefined {
  return messages.find((m) => m.role === "user" && holdsId(m, id));
}

/**
 * The agent's item as it may join the list: unchanged, or under an id of its
 * own when the person's message holds its id. The new id is the same every
 * time, so a later item with the clashing id still replaces this one.
 */
export function besideOwnMessages(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage {
  if (message.role === "user" || ownMessageWithId(messages, message.id) === undefined) return message;
  return { ...message, id: `${message.id}${AGENT_SIDE}` };
}
