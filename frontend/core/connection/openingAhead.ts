// Large frames (pictures of megabytes) begin opening on their thread as they
// arrive, a few ahead of the frame being handled, instead of one after
// another as the handling reaches each: the thread takes most of a second per
// picture on a busy machine, and every frame behind a run of pictures (the
// acknowledgement of what the person just sent among them) would wait for
// all of their openings in a row. Frames are still taken, checked and handled
// strictly in the order they came. At most `limit` are begun ahead, since
// each holds a copy of its text on the thread, and each is begun in a task of
// its own: handing megabytes to the thread takes tens of milliseconds, and
// the person's keys wait for the task under way.
import { nextTask } from "../nextTask";

/** One arrived frame: `take` gives what was begun for it, beginning it now if its turn to begin has not come. */
export interface AheadFrame<T> {
  take(): T;
}

interface Entry<T> {
  begin: () => T;
  begun?: { value: T };
}

export class OpeningAhead<T> {
  private readonly waiting: Entry<T>[] = [];
  private begunAhead = 0;
  private pumping = false;

  constructor(
    private readonly limit: number,
    private readonly later: () => Promise<void> = nextTask,
  ) {}

  /** A frame has arrived; `begin` starts its opening once there is room ahead, or when it is taken. */
  arrive(begin: () => T): AheadFrame<T> {
    const entry: Entry<T> = { begin };
    this.waiting.push(entry);
    this.beginLater();
    return { take: () => this.take(entry) };
  }

  private take(entry: Entry<T>): T {
    const at = this.waiting.indexOf(entry);
    if (at >= 0) {
      this.waiting.splice(at, 1);
      if (entry.begun !== undefined) this.begunAhead -= 1;
    }
    entry.begun ??= { value: entry.begin() };
    this.beginLater();
    return entry.begun.value;
  }

  /** Begins the first frame not yet begun, if there is room ahead, in a task of its own; then the next. */
  private beginLater(): void {
    if (this.pumping) return;
    this.pumping = true;
    void this.later().then(() => {
      this.pumping = false;
      if (this.begunAhead >= this.limit) return;
      const entry = this.waiting.find((waiting) => waiting.begun === undefined);
      if (entry === undefined) return;
      entry.begun = { value: entry.begin() };
      this.begunAhead += 1;
      this.beginLater();
    });
  }
}
