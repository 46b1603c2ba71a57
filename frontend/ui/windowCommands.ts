// The commands the window itself sends for its buttons (a new dialog, the
// model picker, stopping a reply). They are the window's doing, not the
// person's words: the conversation never shows them, neither when sent nor
// when the agent's history brings them back.
import type { ChatMessage } from "../core/chatMessage";

export const WINDOW_COMMANDS = { newSession: "/new", modelPicker: "/model", stop: "/stop" } as const;

const COMMANDS: ReadonlySet<string> = new Set(Object.values(WINDOW_COMMANDS));

/** A message of the person's that is one of those commands and nothing else. */
export function isWindowCommand(message: ChatMessage): boolean {
  return message.role === "user" && COMMANDS.has(message.content.trim());
}
