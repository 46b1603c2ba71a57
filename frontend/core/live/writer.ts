// The outgoing queue of live frames for one connection. Frames enqueued in the
// same turn go out together in a microtask, control frames first, so a stop or
// an acknowledgement never waits behind captured audio.

export type LiveWriteKind = "audio" | "control";

export const LIVE_QUEUE_OVERFLOW = "LIVE_QUEUE_OVERFLOW";
export const MAX_CONTROL_QUEUE = 128;
export const MAX_AUDIO_QUEUE = 32;

const PLAYED_MARK = '"t":"live.played"';

interface PlayedKey {
  live_session_id: unknown;
  connection_epoch: unknown;
  generation_epoch: unknown;
  response_id: unknown;
}

function playedKey(text: string): PlayedKey | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const frame = value as Record<string, unknown>;
    if (frame.t !== "live.played") return null;
    return {
      live_session_id: frame.live_session_id,
      connection_epoch: frame.connection_epoch,
      generation_epoch: frame.generation_epoch,
      response_id: frame.response_id,
    };
  } catch {
    return null;
  }
}

function sameReply(a: PlayedKey, b: PlayedKey): boolean {
  return (
    a.live_session_id === b.live_session_id &&
    a.connection_epoch === b.connection_epoch &&
    a.generation_epoch === b.generation_epoch &&
    a.response_id === b.response_id
  );
}

export class LiveWriter {
  readonly control: string[] = [];
  readonly audio: string[] = [];
  scheduled = false;
  epoch = 0;

  constructor(
    private readonly write: (text: string) => void,
    private readonly error: (failure: unknown) => void,
  ) {}

  enqueue(text: string, kind: LiveWriteKind): void {
    if (kind === "control" && this.coalescePlayed(text)) return;
    const queue = kind === "audio" ? this.audio : this.control;
    const limit = kind === "audio" ? MAX_AUDIO_QUEUE : MAX_CONTROL_QUEUE;
    if (queue.length >= limit) throw new Error(LIVE_QUEUE_OVERFLOW);
    queue.push(text);
    if (this.scheduled) return;
    this.scheduled = true;
    const epoch = this.epoch;
    queueMicrotask(() => {
      if (epoch !== this.epoch) return;
      this.scheduled = false;
      try {
        this.drain();
      } catch (failure) {
        this.clear();
        this.error(failure);
      }
    });
  }

  drain(): void {
    for (;;) {
      const text = this.control.length > 0 ? this.control.shift() : this.audio.shift();
      if (text === undefined) return;
      this.write(text);
    }
  }

  dropAudio(): void {
    this.audio.length = 0;
  }

  clear(): void {
    this.epoch += 1;
    this.control.length = 0;
    this.audio.length = 0;
    this.scheduled = false;
  }

  /** Only the newest waiting acknowledgement of one reply matters: it replaces the older one. */
  private coalescePlayed(text: string): boolean {
    const lastIndex = this.control.length - 1;
    const last = this.control[lastIndex];
    if (last === undefined || !text.includes(PLAYED_MARK) || !last.includes(PLAYED_MARK)) return false;
    const incoming = playedKey(text);
    const waiting = playedKey(last);
    if (incoming === null || waiting === null || !sameReply(incoming, waiting)) return false;
    this.control[lastIndex] = text;
    return true;
  }
}
