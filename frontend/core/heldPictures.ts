// A picture an agent sends is kept in its message as a data address, so it
// shows at once. A conversation stays in memory for as long as the program
// runs, so once the pictures held that way pass a budget, the oldest of them
// are written to their agent's media folder and their messages name the file
// instead; the message stream reads such a picture back from the file when
// its row is shown again. The files are written one at a time, oldest first:
// a write holds copies of its picture while it crosses to the native side,
// so writes started side by side for a run of pictures would hold many
// copies at once and each would wait for all the others.
//
// The page cannot stop reading its connection, so pictures may come faster
// than their files are written. Those waiting for their file may hold a
// little beyond the budget; past that, a picture the agent keeps in its
// archive is let go at once: its message names the archived file alone, and
// the stream fetches it again from the agent when its row is shown (one too
// large for that becomes a chip that saves it). A picture that exists nowhere
// else waits for its file whatever it holds.

import type { ChatMessage } from "./chatMessage";
import { quietTask } from "./quietTask";
import { errorMessage } from "./errorMessage";

/** Characters of data addresses that all conversations together keep in memory (one byte each). */
export const HELD_PICTURE_CHARS = 16 * 1024 * 1024;
/** What pictures past the budget may hold while they wait for their files, the one being written included. */
export const WAITING_PICTURE_CHARS = 8 * 1024 * 1024;

/** Writes a picture's base64 content to a file of the agent's; resolves with the file's path. */
export type PictureFileWriter = (deviceId: string, message: ChatMessage, base64: string) => Promise<string>;

/** One agent's conversation, as far as its pictures go. */
export interface PictureConversation {
  readonly deviceId: string;
  readonly state: { messages: ChatMessage[] };
}

function heldAddress(message: ChatMessage): string | undefined {
  return message.imageUri?.startsWith("data:") ? message.imageUri : undefined;
}

function pictureKey(conversation: PictureConversation, message: ChatMessage): string {
  return `${conversation.deviceId}\n${message.id}`;
}

/** The agent keeps the picture in its archive: the stream can fetch it again by its attachment. */
function canBeFetchedAgain(message: ChatMessage, address: string): boolean {
  return (message.attachments ?? []).some((attachment) => attachment.uri === address && attachment.archived === true && attachment.id !== "");
}

/** The message naming the agent's archived file alone, where it held the data address. */
function namingArchive(message: ChatMessage, address: string): ChatMessage {
  const { imageUri: _held, ...rest } = message;
  return {
    ...rest,
    attachments: (message.attachments ?? []).map((attachment) => {
      if (attachment.uri !== address) return attachment;
      const { uri: _uri, ...archived } = attachment;
      return archived;
    }),
  };
}

/** The message naming the file where it named the data address, in its attachment too. */
function namingFile(message: ChatMessage, address: string, path: string): ChatMessage {
  const moved: ChatMessage = { ...message, imageUri: path };
  if (message.attachments !== undefined) {
    moved.attachments = message.attachments.map((attachment) => (attachment.uri === address ? { ...attachment, uri: path } : attachment));
  }
  return moved;
}

interface Move {
  conversation: PictureConversation;
  message: ChatMessage;
  changed: () => void;
}

export class HeldPictures {
  // Pictures by agent and message id: the conversation may replace a message's
  // record (an acknowledgement, a history page) while its file is written.
  private readonly moving = new Set<string>();
  // Pictures waiting for their write, oldest first; one is written at a time.
  private queue: Move[] = [];
  // The picture whose file is being written, and what it holds meanwhile.
  private writing: { key: string; chars: number } | null = null;
  // A picture whose file could not be written stays in memory; it is not tried again with every new one.
  private readonly unwritable = new Set<string>();

  constructor(
    private readonly write: PictureFileWriter,
    private readonly budgetChars: number = HELD_PICTURE_CHARS,
    private readonly waitingChars: number = WAITING_PICTURE_CHARS,
  ) {}

  /**
   * Keeps the newest pictures in memory up to the budget and starts writing
   * the older ones to files, letting go of those the agent can send again
   * once the ones waiting hold their share; `changed` runs each time a
   * conversation then names a file or the agent's archive instead of a data
   * address.
   */
  settle(conversations: Iterable<PictureConversation>, changed: () => void): void {
    const held: { conversation: PictureConversation; message: ChatMessage; address: string }[] = [];
    for (const conversation of conversations) {
      for (const message of conversation.state.messages) {
        const address = heldAddress(message);
        const key = pictureKey(conversation, message);
        if (address !== undefined && !this.unwritable.has(key) && key !== this.writing?.key) {
          held.push({ conversation, message, address });
        }
      }
    }
    held.sort((a, b) => b.message.ts - a.message.ts);
    let kept = 0;
    let waiting = this.writing?.chars ?? 0;
    const older: Move[] = [];
    const letGo = new Set<string>();
    // Per conversation, the messages let go and the address each held: each conversation is rewritten once.
    const letGoOf = new Map<PictureConversation, Map<ChatMessage, string>>();
    for (const { conversation, message, address } of held) {
      const key = pictureKey(conversation, message);
      kept += address.length;
      if (kept <= this.budgetChars) continue;
      waiting += address.length;
      if (waiting > this.waitingChars && canBeFetchedAgain(message, address)) {
        waiting -= address.length;
        letGo.add(key);
        letGoOf.set(conversation, (letGoOf.get(conversation) ?? new Map<ChatMessage, string>()).set(message, address));
      } else if (!this.moving.has(key)) {
        this.moving.add(key);
        older.push({ conversation, message, changed });
      }
    }
    if (letGo.size > 0) {
      // What waited for its file and is let go is no longer held by its place in the line either.
      this.queue = this.queue.filter(({ conversation, message }) => !letGo.has(pictureKey(conversation, message)));
      for (const key of letGo) this.moving.delete(key);
      for (const [conversation, messages] of letGoOf) {
        const { state } = conversation;
        state.messages = state.messages.map((m) => {
          const address = messages.get(m);
          return address === undefined ? m : namingArchive(m, address);
        });
      }
      changed();
    }
    this.queue.push(...older.reverse());
    this.writeNext();
  }

  private writeNext(): void {
    if (this.writing !== null) return;
    const next = this.queue.shift();
    if (next === undefined) return;
    this.writing = { key: pictureKey(next.conversation, next.message), chars: heldAddress(next.message)?.length ?? 0 };
    void this.move(next).finally(() => {
      this.writing = null;
      this.writeNext();
    });
  }

  private async move({ conversation, message, changed }: Move): Promise<void> {
    const address = heldAddress(message)!;
    const key = pictureKey(conversation, message);
    const stillHeld = () => conversation.state.messages.some((m) => m.id === message.id && m.imageUri === address);
    await quietTask();
    // A picture whose conversation let it go while it waited is not written at all.
    if (!stillHeld()) {
      this.moving.delete(key);
      return;
    }
    return Promise.resolve()
      .then(() => this.write(conversation.deviceId, message, address.slice(address.indexOf(",") + 1)))
      .then(
        (path) => {
          const { state } = conversation;
          const index = state.messages.findIndex((m) => m.id === message.id && m.imageUri === address);
          // A message gone meanwhile, or naming something else by now, is left as it is.
          if (index < 0) return;
          const current = state.messages[index]!;
          state.messages = [...state.messages.slice(0, index), namingFile(current, address, path), ...state.messages.slice(index + 1)];
          changed();
        },
        (error: unknown) => {
          this.unwritable.add(key);
          console.warn("[Zun] a picture stays in memory, its file was not written:", errorMessage(error));
        },
      )
      .finally(() => this.moving.delete(key));
  }
}
