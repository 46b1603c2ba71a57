// Whether the far end of the socket has read what was written. The engine's
// `bufferedAmount` counts only what has not yet left the page: the engine's
// network process takes every frame at once and keeps what the peer has not
// read, without bound. A "ping" written after some frames is answered only
// once the peer has read them, so its "pong" is the acknowledgement a sender
// can pace on.

/** Without a pong this long, the ping goes again (a pong can be lost by a faulty peer). */
export const FAR_END_REPROBE_MS = 5_000;

export class FarEndReads {
  private waiters: (() => void)[] = [];
  private timer: ReturnType<typeof setInterval> | null = null;

  /** `writePing` writes a plain "ping" after everything written so far; false when there is no open socket. */
  constructor(private readonly writePing: () => boolean) {}

  /**
   * Settles once the peer has read everything written before the call, or
   * at once without an open socket (whatever waits on it fails with the
   * socket anyway).
   */
  read(): Promise<void> {
    return new Promise((resolve) => {
      this.waiters.push(resolve);
      if (!this.writePing()) return this.settle();
      this.timer ??= setInterval(() => {
        if (!this.writePing()) this.settle();
      }, FAR_END_REPROBE_MS);
    });
  }

  /** A pong arrived: the peer has read up to the latest ping at least as far as any waiter asked. */
  answered(): void {
    this.settle();
  }

  private settle(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const resolve of this.waiters.splice(0)) resolve();
  }
}
