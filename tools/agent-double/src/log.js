// The frame log a test reads back through the control channel. Bounded: the
// oldest entries go first once it holds MAX_ENTRIES.
const MAX_ENTRIES = 20_000;

export class FrameLog {
  constructor() {
    this.entries = [];
    this.next = 1;
    this.waiters = new Set();
  }

  /** dir: "in" (from the client), "out" (to the client) or "event"; sealed: whether it travelled in an envelope. */
  add(entry) {
    const record = { seq: this.next++, at: Date.now(), ...entry };
    this.entries.push(record);
    if (this.entries.length > MAX_ENTRIES) this.entries.splice(0, this.entries.length - MAX_ENTRIES);
    for (const waiter of this.waiters) waiter();
    return record;
  }

  since(seq = 0) {
    return this.entries.filter((entry) => entry.seq > seq);
  }

  clear() {
    this.entries = [];
  }

  /** Resolves on the next entry or after `ms`, whichever comes first. */
  wait(ms) {
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      this.waiters.add(done);
    });
  }
}
