// A persisted per-agent delivery queue: one message at a time, kept until the
// agent acknowledges it, resent or failed when no acknowledgement comes (never
// sent more than MAX_SENDS times), and failed when it waited offline too long.
// Every entry ends as delivered or failed with its reason, and an entry that
// ends lets the next one go at once. Storage keeps the queue across restarts
// but never holds it back. Every open, connect and disconnect raises the
// epoch; a pass that outlived its epoch stops without touching the new state.

import type { ChatMessage, DeliveryWait } from "./chatMessage";
import { errorMessage } from "./errorMessage";

export const OUTBOX_KEY_PREFIX = "zun.outbox.v1.";
export const OFFLINE_FAILURE_MS = 600_000;
export const ACK_RETRY_MS = 15_000;
export const MEDIA_ACK_RETRY_MS = 150_000;
export const INLINE_LIMIT = 262_144;
/** How many times one entry goes out (its message frame, or the start of its upload) before it fails. */
export const MAX_SENDS = 3;
/**
 * The most one agent's stored queue may hold, in characters of its JSON:
 * texts and file paths, never file bytes. A message past it is not taken.
 */
export const OUTBOX_MAX_CHARS = 1_000_000;
/** How long a pass that found the link not writable waits before it tries again. */
export const UNSENT_PAUSE_MS = 2_000;
/** How long the queue waits for the agent's first history page before it sends what may have reached it. */
export const HISTORY_PROOF_MS = 8_000;

/** How long a queued message makes no way before its bubble says what it waits for. */
export const WAIT_NOTICE_MS = 15_000;

/** Why the outbox failed a message itself, kept as its `deliveryError`. */
export const NO_ACK = "no_ack";
export const OFFLINE_TOO_LONG = "offline_too_long";
export const REFUSED = "refused";
export const SEND_LIMIT = "send_limit";
export const OUTBOX_FULL = "outbox_full";

export interface OutboxStorage {
  getItem(key: string): Promise<string | null> | string | null;
  setItem(key: string, value: string): Promise<void> | void;
  removeItem?(key: string): Promise<void> | void;
}

export interface OutboxFile {
  uri: string;
  name: string;
  mime: string;
  size: number;
}

export interface OutboxEntry {
  message: ChatMessage;
  files: OutboxFile[];
  attempted: boolean;
  offlineSince: number | null;
  lastAttempt?: number;
  /** How many times it went out since it was queued or sent again by the person. */
  sends?: number;
}

/** The agent's "msg_status_result": the ids it has are `accepted`. */
export interface MessageStatusAnswer {
  accepted?: unknown;
  [member: string]: unknown;
}

export interface OutboxOptions {
  storage: OutboxStorage;
  changed?: (entries: OutboxEntry[]) => void;
  status?: (ids: string[]) => Promise<MessageStatusAnswer>;
  /**
   * Delivers one entry. A rejection whose error carries `permanent` fails the
   * entry; one whose error carries `unsent` says the message frame did not
   * leave, so the attempt does not count.
   */
  send: (entry: OutboxEntry, markAttempted: () => void) => Promise<void>;
  now?: () => number;
}

function flagged(error: unknown, flag: "permanent" | "unsent"): boolean {
  return typeof error === "object" && error !== null && (error as Record<string, unknown>)[flag] === true;
}

export function ackRetryMs(entry: OutboxEntry): number {
  const { message } = entry;
  const media = entry.files.length > 0 || message.kind === "voice" || (message.attachments ?? []).length > 0;
  return media ? MEDIA_ACK_RETRY_MS : ACK_RETRY_MS;
}

function isEntry(value: unknown): value is OutboxEntry {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Partial<OutboxEntry>;
  return (
    typeof entry.message === "object" &&
    entry.message !== null &&
    typeof entry.message.id === "string" &&
    Array.isArray(entry.files)
  );
}

/**
 * What a queued message waits for once it has waited `WAIT_NOTICE_MS`: with
 * the link up, the agent, silent since `quietSince`; with it down, the
 * agent's return. Until then, and once it ends, nothing but its turn.
 */
export function deliveryWait(entry: OutboxEntry, online: boolean, quietSince: number, now: number): DeliveryWait | undefined {
  if (entry.message.status !== "sending") return undefined;
  const since = online ? quietSince : entry.offlineSince;
  if (since === null || now - since < WAIT_NOTICE_MS) return undefined;
  return online ? "agent_silent" : "agent_away";
}

/** The queue as it is stored: the page's own marks on a message stay in memory. */
function storedText(entries: readonly OutboxEntry[]): string {
  return JSON.stringify(entries, (member, value: unknown) => (member === "notKept" || member === "waiting" ? undefined : value));
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export class Outbox {
  entries: OutboxEntry[] = [];
  key = "";
  online = false;
  idempotent = false;
  busy = false;
  epoch = 0;
  writes: Promise<void> = Promise.resolve();
  flushing: Promise<void> | null = null;
  opening: Promise<void> = Promise.resolve();

  private readonly storage: OutboxStorage;
  private readonly changed: ((entries: OutboxEntry[]) => void) | undefined;
  private readonly status: ((ids: string[]) => Promise<MessageStatusAnswer>) | undefined;
  private readonly sender: OutboxOptions["send"];
  private readonly now: () => number;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;
  /** The ids of the entries the last stored text holds: the rest would not survive a restart. */
  private kept = new Set<string>();
  /** While set, nothing goes: the agent's history may show it already has what went out before. */
  private proof: Promise<void> | null = null;
  /** A pass that found the link not writable tries again no sooner than this. */
  private retryAt = 0;
  /** The last sign the queue moves: the link came up, an entry went out first, an ack, a slice of an upload. */
  private movedAt = 0;
  /** When each entry was queued (or sent again by the person) in this run: it waits no longer than that. */
  private readonly queuedAt = new WeakMap<OutboxEntry, number>();
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: OutboxOptions) {
    this.storage = options.storage;
    this.changed = options.changed;
    this.status = options.status;
    this.sender = options.send;
    this.now = options.now ?? Date.now;
  }

  get deviceId(): string {
    return this.key.startsWith(OUTBOX_KEY_PREFIX) ? this.key.slice(OUTBOX_KEY_PREFIX.length) : this.key;
  }

  open(deviceId: string): Promise<void> {
    const run = this.opening.then(() => this.openNow(deviceId));
    this.opening = run.catch(() => {});
    return run;
  }

  private async openNow(deviceId: string): Promise<void> {
    const key = OUTBOX_KEY_PREFIX + deviceId;
    if (this.key === key) return;
    this.disconnect();
    await this.writes;
    // Closed while reading: a failed read must never leave the previous
    // agent's entries under the new key.
    this.key = "";
    this.entries = [];
    this.epoch++;
    try {
      const text = await this.storage.getItem(key);
      const stored: unknown = text === null ? [] : JSON.parse(text);
      if (!Array.isArray(stored) || !stored.every(isEntry)) throw new Error("invalid_outbox");
      this.key = key;
      this.entries = stored;
      this.kept = new Set(stored.map((entry) => entry.message.id));
      // Offline from the start: the wait of an entry that went down with the
      // last run counts from now, like that of an entry typed from now on.
      if (!this.online) for (const entry of stored) entry.offlineSince ??= this.now();
    } catch (error) {
      this.key = "";
      this.entries = [];
      throw error;
    }
    this.notifyChanged();
  }

  async enqueue(message: ChatMessage, files: OutboxFile[] = []): Promise<void> {
    if (!this.key) throw new Error("outbox_not_ready");
    if (this.entries.some((entry) => entry.message.id === message.id)) return;
    const entry: OutboxEntry = {
      message: { ...message, outboxId: message.id, status: "sending" },
      files,
      attempted: false,
      offlineSince: this.online ? null : this.now(),
    };
    if (!this.hasRoomFor(entry)) throw new Error(OUTBOX_FULL);
    this.entries = [...this.entries, entry];
    this.queuedAt.set(entry, this.now());
    await this.save();
    await this.flush().catch(() => {});
  }

  /** Whether a message with these files fits in the queue's stated size. */
  roomFor(message: ChatMessage, files: OutboxFile[] = []): boolean {
    return this.hasRoomFor({ message: { ...message, outboxId: message.id, status: "sending" }, files, attempted: false, offlineSince: null });
  }

  private hasRoomFor(entry: OutboxEntry): boolean {
    return storedText([...this.entries, entry]).length <= OUTBOX_MAX_CHARS;
  }

  /**
   * Goes online and sends. `proof` settles once the agent's first history page
   * of this link has been read: an entry that went out before may be in it,
   * so nothing goes before then, or before `HISTORY_PROOF_MS` have passed.
   */
  async connect(idempotent: boolean, proof?: Promise<unknown>): Promise<void> {
    await this.expire();
    this.online = true;
    this.idempotent = idempotent;
    this.movedAt = this.now();
    this.epoch++;
    const epoch = this.epoch;
    this.retryAt = 0;
    for (const entry of this.entries) entry.offlineSince = null;
    const wentOutBefore = this.sending().some((entry) => entry.message.sentAt !== undefined);
    if (proof && wentOutBefore) {
      const gate = Promise.race([proof.then(() => undefined, () => undefined), sleep(HISTORY_PROOF_MS)]);
      this.proof = gate;
      await this.save();
      await gate;
      if (this.epoch !== epoch) return;
      this.proof = null;
    } else {
      await this.save();
    }
    await this.flush(true);
  }

  /** A slice of an entry's upload went out: the agent takes it, so nothing waits on its silence. */
  progressed(): void {
    this.movedAt = this.now();
    if (this.markWaiting()) this.changed?.(this.entries);
    this.armNoticeTimer();
  }

  disconnect(): void {
    this.online = false;
    this.proof = null;
    this.epoch++;
    const now = this.now();
    for (const entry of this.entries) entry.offlineSince ??= now;
    if (this.key) this.save().catch(() => {});
  }

  /**
   * The agent's acknowledgement counts only for a message that was written to
   * its link: one that never left is not made "sent" by an id someone names.
   */
  async ack(id: string): Promise<void> {
    const entry = this.find(id);
    if (!entry?.attempted) return;
    await this.accept(entry);
  }

  /**
   * The agent's own history holds the person's messages under these ids: it
   * has them, whatever became of their acks, so their entries are settled as
   * an ack settles one (also a failed one, or one waiting to go again) and
   * none of them is ever sent twice.
   */
  async held(ids: Iterable<string>): Promise<void> {
    const proven = new Set(ids);
    for (const entry of this.entries.filter((each) => proven.has(each.message.id))) await this.accept(entry);
  }

  private async accept(entry: OutboxEntry): Promise<void> {
    this.movedAt = this.now();
    entry.message.status = "sent";
    delete entry.message.deliveryError;
    this.notifyChanged();
    this.entries = this.entries.filter((e) => e !== entry);
    await this.save();
    this.flush().catch(() => {});
  }

  async reject(id: string, reason: string = REFUSED): Promise<void> {
    const entry = this.find(id);
    if (!entry) return;
    entry.message.status = "failed";
    entry.message.deliveryError = reason;
    await this.save();
  }

  /** Keeps a message that already failed elsewhere, to be sent again or taken back like any other. */
  async keepFailed(message: ChatMessage, files: OutboxFile[], reason: string): Promise<void> {
    if (!this.key) throw new Error("outbox_not_ready");
    if (this.find(message.id)) return;
    this.entries = [
      ...this.entries,
      {
        message: { ...message, outboxId: message.id, status: "failed", deliveryError: reason },
        files,
        attempted: false,
        offlineSince: null,
      },
    ];
    await this.save();
  }

  async retry(id: string): Promise<void> {
    const entry = this.find(id);
    if (!entry) return;
    entry.message.status = "sending";
    delete entry.message.deliveryError;
    if (entry.message.attachments) {
      entry.message.attachments = entry.message.attachments.map(({ failure: _failure, ...rest }) => rest);
    }
    delete entry.lastAttempt;
    delete entry.sends;
    this.queuedAt.set(entry, this.now());
    entry.attempted = false;
    entry.offlineSince = this.online ? null : this.now();
    await this.save();
    await this.flush(true);
  }

  async remove(id: string): Promise<void> {
    this.entries = this.entries.filter((entry) => entry.message.id !== id);
    await this.save();
  }

  async clearFailed(): Promise<void> {
    const kept = this.entries.filter((entry) => entry.message.status !== "failed");
    if (kept.length === this.entries.length) return;
    this.entries = kept;
    if (this.key) await this.save();
  }

  async expire(): Promise<void> {
    const now = this.now();
    let changed = false;
    for (const entry of this.entries) {
      if (
        entry.message.status === "sending" &&
        entry.offlineSince !== null &&
        now - entry.offlineSince > OFFLINE_FAILURE_MS
      ) {
        entry.message.status = "failed";
        entry.message.deliveryError = OFFLINE_TOO_LONG;
        changed = true;
      }
    }
    if (changed) await this.save();
  }

  tick(): Promise<void> {
    return this.online ? this.flush() : this.expire();
  }

  async flush(force = false): Promise<void> {
    if (this.flushing) {
      if (!force) return;
      await this.flushing.catch(() => {});
      return this.flush(true);
    }
    const pass = this.flushOnce(force);
    this.flushing = pass;
    try {
      await pass;
    } catch (error) {
      // A pass that failed (the agent could not say what it has) is not run again at once.
      this.retryAt = this.now() + UNSENT_PAUSE_MS;
      throw error;
    } finally {
      if (this.flushing === pass) this.flushing = null;
      this.armTimer();
    }
  }

  /** Forgets the open queue, in memory and in storage, and closes the outbox. */
  async clearStored(): Promise<void> {
    const key = this.key;
    this.key = "";
    this.entries = [];
    this.epoch++;
    await this.writes;
    if (!key) return;
    if (this.storage.removeItem) await this.storage.removeItem(key);
    else await this.storage.setItem(key, "[]");
  }

  /** Stops the window timer for good; the queue itself stays in storage. */
  dispose(): void {
    this.disposed = true;
    this.clearTimer();
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
  }

  private async flushOnce(force: boolean): Promise<void> {
    if (this.busy || !this.online || this.proof) return;
    this.busy = true;
    const epoch = this.epoch;
    const stale = () => this.epoch !== epoch || !this.online;
    try {
      if (this.idempotent && this.status) {
        const sending = this.sending();
        if ((force || this.entries.some((entry) => entry.attempted)) && sending.length > 0) {
          let answer: MessageStatusAnswer;
          try {
            answer = await this.status(sending.map((entry) => entry.message.id));
          } catch (error) {
            if (this.epoch === epoch) await this.failUnanswered();
            throw error;
          }
          if (this.epoch !== epoch) return;
          const accepted = Array.isArray(answer.accepted) ? answer.accepted : [];
          for (const id of accepted) {
            const entry = typeof id === "string" ? this.find(id) : undefined;
            if (entry) await this.accept(entry);
          }
        }
      }
      if (stale()) return;

      let entry = this.sending()[0];
      if (!this.idempotent) {
        // Without the agent's help a message is never sent twice: an
        // unacknowledged one fails once its window has passed.
        while (entry?.attempted) {
          if (this.now() - (entry.lastAttempt ?? 0) < ackRetryMs(entry)) return;
          entry.message.status = "failed";
          entry.message.deliveryError = NO_ACK;
          await this.save();
          if (stale()) return;
          entry = this.sending()[0];
        }
      }
      if (!entry) return;
      if (!force && entry.lastAttempt !== undefined && this.now() - entry.lastAttempt < ackRetryMs(entry)) return;
      if ((entry.sends ?? 0) >= MAX_SENDS) {
        // Its own timer runs the next pass at once, for the entries behind it.
        entry.message.status = "failed";
        entry.message.deliveryError = SEND_LIMIT;
        await this.save();
        return;
      }

      const current = entry;
      const before = {
        attempted: current.attempted,
        lastAttempt: current.lastAttempt,
        sentAt: current.message.sentAt,
        sends: current.sends,
      };
      if ((current.sends ?? 0) === 0) this.movedAt = this.now();
      current.sends = (current.sends ?? 0) + 1;
      let marked = false;
      const markAttempted = () => {
        if (marked) return;
        marked = true;
        const now = this.now();
        current.attempted = true;
        current.lastAttempt = now;
        current.message.sentAt = now;
      };
      const withMedia = current.files.length > 0 || current.message.kind === "voice" || Boolean(current.message.audioUri);
      if (!withMedia) {
        markAttempted();
        await this.save();
        if (stale()) return;
      }
      try {
        await this.sender(current, markAttempted);
        markAttempted();
        if (this.epoch === epoch && this.online && this.entries.includes(current)) {
          current.lastAttempt = this.now();
          await this.save();
        }
      } catch (error) {
        if (flagged(error, "unsent")) {
          // Nothing left: the message was not sent, whatever the mark said.
          if (before.sends === undefined) delete current.sends;
          else current.sends = before.sends;
        }
        if (flagged(error, "unsent") && marked) {
          current.attempted = before.attempted;
          if (before.lastAttempt === undefined) delete current.lastAttempt;
          else current.lastAttempt = before.lastAttempt;
          if (before.sentAt === undefined) delete current.message.sentAt;
          else current.message.sentAt = before.sentAt;
        }
        if (!flagged(error, "permanent")) {
          this.retryAt = this.now() + UNSENT_PAUSE_MS;
          if (flagged(error, "unsent") && this.epoch === epoch && this.entries.includes(current)) await this.save();
          return;
        }
        current.message.status = "failed";
        current.message.deliveryError = error instanceof Error ? error.message : "media_failed";
        if (this.epoch === epoch && this.entries.includes(current)) await this.save();
      }
    } finally {
      this.busy = false;
    }
  }

  /**
   * The agent cannot say which messages it has: a message whose window has
   * passed twice over without an acknowledgement has waited long enough.
   */
  private async failUnanswered(): Promise<void> {
    const now = this.now();
    let changed = false;
    for (const entry of this.sending()) {
      if (!entry.attempted || entry.lastAttempt === undefined || now - entry.lastAttempt < 2 * ackRetryMs(entry)) continue;
      entry.message.status = "failed";
      entry.message.deliveryError = NO_ACK;
      changed = true;
    }
    if (changed) await this.save();
  }

  private sending(): OutboxEntry[] {
    return this.entries.filter((entry) => entry.message.status === "sending");
  }

  private find(id: string): OutboxEntry | undefined {
    return this.entries.find((entry) => entry.message.id === id);
  }

  /**
   * Stores the queue as it is now. A failed write stops nothing: the entries
   * go on from memory, and those the stored text lacks are marked `notKept`,
   * so the person learns which messages a restart would lose.
   */
  private save(): Promise<void> {
    const key = this.key;
    const ids = this.entries.map((entry) => entry.message.id);
    const text = storedText(this.entries);
    const run = this.writes.then(async () => {
      if (key) {
        try {
          await this.storage.setItem(key, text);
          if (key === this.key) this.kept = new Set(ids);
        } catch (error) {
          console.warn("[Zun] outbox not stored:", errorMessage(error));
        }
      }
      this.markUnkept();
      this.notifyChanged();
    });
    this.writes = run.catch(() => {});
    return run;
  }

  private markUnkept(): void {
    for (const entry of this.entries) {
      if (this.kept.has(entry.message.id)) delete entry.message.notKept;
      else entry.message.notKept = true;
    }
  }

  private notifyChanged(): void {
    this.markWaiting();
    this.changed?.(this.entries);
    this.armTimer();
    this.armNoticeTimer();
  }

  private quietSince(entry: OutboxEntry): number {
    return Math.max(this.movedAt, this.queuedAt.get(entry) ?? 0);
  }

  /** Marks what each entry waits for now; whether any mark changed. */
  private markWaiting(): boolean {
    const now = this.now();
    let changed = false;
    for (const entry of this.entries) {
      const wait = deliveryWait(entry, this.online, this.quietSince(entry), now);
      if (entry.message.waiting === wait) continue;
      changed = true;
      if (wait === undefined) delete entry.message.waiting;
      else entry.message.waiting = wait;
    }
    return changed;
  }

  // The words change with time alone: the next entry to wait long enough is marked on its own timer.
  private armNoticeTimer(): void {
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    if (this.disposed || !this.key) return;
    const unmarked = this.sending().filter((entry) => entry.message.waiting === undefined);
    const since = unmarked
      .map((entry) => (this.online ? this.quietSince(entry) : entry.offlineSince))
      .filter((t): t is number => t !== null);
    if (since.length === 0) return;
    const deadline = Math.min(...since) + WAIT_NOTICE_MS;
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      if (this.markWaiting()) this.changed?.(this.entries);
      this.armNoticeTimer();
    }, Math.max(0, deadline - this.now()));
  }

  // Windows are checked on a timer as well, so an unacknowledged message or a
  // long time offline is settled even when no event arrives.
  private armTimer(): void {
    this.clearTimer();
    if (this.disposed || !this.key) return;
    const deadline = this.nextDeadline();
    if (deadline === undefined) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.tick().catch((error) => console.warn("[Zun] outbox check failed:", errorMessage(error)));
    }, Math.max(0, deadline - this.now()));
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private nextDeadline(): number | undefined {
    const sending = this.sending();
    if (this.online) {
      const first = sending[0];
      if (!first || this.proof) return undefined;
      // Ready to go: a pass that failed the entry before it must not leave it waiting for an event.
      if (!first.attempted && first.lastAttempt === undefined) return Math.max(this.now(), this.retryAt);
      if (first.lastAttempt === undefined) return undefined;
      return Math.max(first.lastAttempt + ackRetryMs(first), this.retryAt);
    }
    const offline = sending.map((e) => e.offlineSince).filter((t): t is number => t !== null);
    return offline.length > 0 ? Math.min(...offline) + OFFLINE_FAILURE_MS + 1 : undefined;
  }
}
