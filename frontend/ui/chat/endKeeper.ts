// Holds a scrolling stream at its end from the moment it is asked to until the
// person moves the stream themselves. The row layout aims its scrolls at the
// sizes it knows; on a busy machine the stream's box and its rows change size
// in frames it has not yet seen (the composer giving back a failed message's
// text and files, a bubble growing its "не отправлено" line), and a scroll
// that lands on a stale end leaves the newest message under the fold. So the
// end is checked against the page itself after every size change and after
// each scroll of the stream's own comes to rest.

export interface EndKeeperOptions {
  /** Brings the stream to its end through whoever draws its rows. */
  toEnd: () => void;
  /** A scroll the stream asked for is under way: its end is checked once it rests. */
  scrolling: () => boolean;
  /** How far from the end still counts as at the end, in pixels. */
  slack: number;
}

export class EndKeeper {
  private holding = false;

  constructor(private readonly options: EndKeeperOptions) {}

  /**
   * Watches the stream's box and the box of what it holds (its first child).
   * Returns what stops watching.
   */
  watch(stream: HTMLElement): () => void {
    // The person's own scroll (wheel, keys, scroll bar, a control focused
    // above) moves the stream towards its start; the stream's own scrolls and
    // content that shrinks under it never leave it short of its end that way.
    let lastTop = stream.scrollTop;
    const moved = (): void => {
      const top = stream.scrollTop;
      const up = top < lastTop;
      lastTop = top;
      if (up && distanceFromEnd(stream) > this.options.slack) this.holding = false;
    };
    stream.addEventListener("scroll", moved, { passive: true });
    const view = stream.ownerDocument.defaultView;
    const observer = view?.ResizeObserver ? new view.ResizeObserver(() => this.settle(stream)) : null;
    observer?.observe(stream);
    let content: Element | null = null;
    // The rows' box comes and goes with the empty conversation's picture.
    const follow = (): void => {
      const child = stream.firstElementChild;
      if (child === content) return;
      if (content) observer?.unobserve(content);
      content = child;
      if (content) observer?.observe(content);
    };
    const children = view?.MutationObserver ? new view.MutationObserver(follow) : null;
    children?.observe(stream, { childList: true });
    follow();
    this.stream = stream;
    return () => {
      stream.removeEventListener("scroll", moved);
      observer?.disconnect();
      children?.disconnect();
      this.stream = null;
    };
  }

  /** From now on the stream ends at its end, until the person moves it. */
  hold(): void {
    this.holding = true;
    if (this.stream) this.settle(this.stream);
  }

  holds(): boolean {
    return this.holding;
  }

  /** The stream goes elsewhere by its own decision (a find hit): nothing is held. */
  release(): void {
    this.holding = false;
  }

  /** A scroll of the stream's own came to rest, perhaps short of an end that moved meanwhile. */
  rested(): void {
    if (this.stream) this.settle(this.stream);
  }

  private stream: HTMLElement | null = null;

  private settle(stream: HTMLElement): void {
    if (!this.holding || this.options.scrolling()) return;
    if (distanceFromEnd(stream) <= this.options.slack) return;
    this.options.toEnd();
    // The row layout's idea of the end may still be the stale one.
    if (distanceFromEnd(stream) > this.options.slack) stream.scrollTop = stream.scrollHeight - stream.clientHeight;
  }
}

function distanceFromEnd(stream: HTMLElement): number {
  return stream.scrollHeight - stream.clientHeight - stream.scrollTop;
}
