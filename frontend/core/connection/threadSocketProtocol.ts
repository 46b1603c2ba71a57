// What the page and the connection thread say to each other about the
// sockets the thread reads for the page. A frame of megabytes (a picture)
// stays on the thread as it came, named by a number, until the page lets it
// go: handing its text to the page's thread would cost that thread tens of
// milliseconds per picture, and every key the person types waits behind it.

/** Frames at least this long stay on the connection thread and are opened there. */
export const HELD_FRAME_CHARS = 256 * 1024;

/** A large frame's text, kept on the connection thread under `held`. */
export interface HeldFrameText {
  held: number;
  length: number;
}

export type SocketRequest =
  | { kind: "socket.open"; socket: number; url: string }
  | { kind: "socket.send"; socket: number; text: string }
  | { kind: "socket.close"; socket: number; code?: number; reason?: string }
  | { kind: "frame.release"; held: number };

/**
 * What the thread's socket tells the page. A frame comes with what the socket
 * had yet to write when it came: an answer to what the page wrote (a pong)
 * finds the page's count of unsent bytes as it stands, not as it stood at the
 * thread's last look.
 */
export type SocketEvent =
  | { kind: "socket.open"; socket: number }
  | { kind: "socket.message"; socket: number; text: string; buffered: number }
  | { kind: "socket.held"; socket: number; frame: HeldFrameText; buffered: number }
  | { kind: "socket.error"; socket: number }
  | { kind: "socket.close"; socket: number; code: number; reason: string }
  /** What the socket has yet to write, once `sent` characters more were handed to it. */
  | { kind: "socket.buffered"; socket: number; amount: number; sent: number };
