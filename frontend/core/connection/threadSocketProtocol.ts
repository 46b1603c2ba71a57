// What the page and the connection thread say to each other about the
// sockets the thread reads for the page. A frame of megabytes (a picture)
// stays on the thread as it came, named by a number, until the page lets it
// go: handing its text to the page's thread would cost that thread tens of
// milliseconds per picture, and every key the person types waits behind it.

/** The header only the page's own script sets: the core answers its own addresses only to it. */
export const PAGE_SCRIPT_HEADER = "X-Zun-File-Slice";

/** A frame the core keeps, read once from its address; none when it no longer keeps it. */
export async function fetchedFrameText(address: string): Promise<string | undefined> {
  const answer = await fetch(address, { headers: { [PAGE_SCRIPT_HEADER]: "1" }, cache: "no-store" });
  return answer.ok ? answer.text() : undefined;
}

/** Frames at least this long stay on the connection thread and are opened there. */
export const HELD_FRAME_CHARS = 256 * 1024;

/**
 * A large frame's text, kept on the connection thread under `held`, or kept
 * by the core and read from `address` (once).
 */
export interface HeldFrameText {
  held: number;
  length: number;
  address?: string;
}

export type SocketRequest =
  | { kind: "socket.open"; socket: number; url: string }
  | { kind: "socket.send"; socket: number; text: string }
  /** A sealed envelope whose text the thread writes, its bytes handed over. */
  | { kind: "socket.sendSealed"; socket: number; nonce: Uint8Array; sealed: Uint8Array }
  | { kind: "socket.close"; socket: number; code?: number; reason?: string }
  | { kind: "frame.release"; held: number };

/**
 * How far a thread's socket has got with what the page wrote: `sent`
 * characters handed to it since it opened, of which it has `buffered` bytes
 * yet to write.
 */
export interface SocketProgress {
  sent: number;
  buffered: number;
}

/**
 * What the thread's socket tells the page. A frame comes with the socket's
 * progress as it was when the frame came: an answer to what the page wrote
 * (a pong) finds the page's count of unsent bytes as it stands, and the
 * frames of a call, both ways, need no report of their own.
 */
export type SocketEvent =
  | { kind: "socket.open"; socket: number }
  | { kind: "socket.message"; socket: number; text: string; progress: SocketProgress }
  | { kind: "socket.held"; socket: number; frame: HeldFrameText; progress: SocketProgress }
  | { kind: "socket.error"; socket: number }
  | { kind: "socket.close"; socket: number; code: number; reason: string }
  /** The progress no frame of the agent's has carried since the page last wrote. */
  | { kind: "socket.progress"; socket: number; progress: SocketProgress };
