// Keeps what a person sees in a windowed list while the list's box changes
// size (the window resized, a panel opened beside the list, the composer
// growing below it). A new width re-wraps every row's text, but only the
// drawn rows are measured again, and the row layout only corrects for rows
// wholly above the view; a new height moves nothing at all. So the place is
// taken before the change and put back after it: a list at its end stays at
// its end, any other keeps the row at the top of the view there, at the same
// share of the row's height.
import type { VirtualItem, Virtualizer } from "@tanstack/virtual-core";

type Rows = Virtualizer<HTMLElement, HTMLElement>;

type ListPlace =
  | { atEnd: true }
  | {
      atEnd: false;
      key: VirtualItem["key"];
      /** How much of the row was above the view's top, as a share of its height. */
      share: number;
      /** Past the row's end (in the gap after it) or before its start, in pixels. */
      beyond: number;
    };

/** Where the list is, from the row layout's own state (the page may already be laid out at the new size). */
function placeOf(rows: Rows, viewHeight: number, endSlack: number): ListPlace | null {
  const offset = rows.scrollOffset;
  if (offset === null || rows.options.count === 0) return null;
  if (rows.getTotalSize() - viewHeight - offset <= endSlack) return { atEnd: true };
  const item = rows.getVirtualItemForOffset(offset);
  if (!item) return null;
  const into = offset - item.start;
  const share = item.size > 0 ? Math.min(Math.max(into / item.size, 0), 1) : 0;
  return { atEnd: false, key: item.key, share, beyond: into - share * item.size };
}

/** The offset that shows the kept row as it was, with the rows' present sizes. */
function offsetOf(rows: Rows, place: Extract<ListPlace, { atEnd: false }>): number | null {
  const { count, getItemKey } = rows.options;
  let index = 0;
  while (index < count && getItemKey(index) !== place.key) index += 1;
  if (index === count) return null;
  rows.getTotalSize();
  const item = rows.measurementsCache[index];
  return item ? Math.max(0, Math.round(item.start + place.share * item.size + place.beyond)) : null;
}

// Frames the place is still put back after the last size change: rows drawn
// after the change are measured in the frames that follow it.
const SETTLE_FRAMES = 2;

export class ResizePlace {
  private kept: ListPlace | null = null;
  private size: readonly [number, number] | null = null;
  private frame: number | null = null;
  private quietFrames = 0;

  constructor(
    private readonly rows: Rows,
    private readonly scrolling: () => boolean,
    private readonly heldAtEnd: () => boolean = () => false,
  ) {}

  /**
   * Watches the list's box. Made before the row layout's own observers, its
   * callback runs first after a layout, while the row layout still holds the
   * sizes from before the change.
   */
  watch(element: HTMLElement): () => void {
    const view = element.ownerDocument.defaultView;
    if (!view?.ResizeObserver) return () => {};
    this.size = [element.clientWidth, element.clientHeight];
    const observer = new view.ResizeObserver(() => this.resized(element));
    observer.observe(element);
    return () => {
      observer.disconnect();
      if (this.frame !== null) view.cancelAnimationFrame(this.frame);
      this.frame = null;
      this.kept = null;
    };
  }

  /** After the list was drawn: rows measured since the change may have moved the kept row. */
  drawn(): void {
    if (this.kept) this.putBack();
  }

  private resized(element: HTMLElement): void {
    const size = [element.clientWidth, element.clientHeight] as const;
    const before = this.size;
    this.size = size;
    if (!before || (before[0] === size[0] && before[1] === size[1])) return;
    // A scroll to the end or to a row aims again at its target every frame;
    // its offset on the way is no place to keep.
    if (this.scrolling()) {
      this.kept = null;
      return;
    }
    // A change while the last one settles keeps the place from before the first.
    // A list held at its end stays there, also when the row layout already
    // counts rows its last scroll has not reached.
    if (this.heldAtEnd()) this.kept = { atEnd: true };
    this.kept ??= placeOf(this.rows, this.rows.scrollRect?.height ?? before[1], this.rows.options.scrollEndThreshold);
    if (!this.kept) return;
    this.quietFrames = 0;
    this.putBack();
    this.nextFrame(element);
  }

  private nextFrame(element: HTMLElement): void {
    const view = element.ownerDocument.defaultView;
    if (!view || this.frame !== null) return;
    this.frame = view.requestAnimationFrame(() => {
      this.frame = null;
      if (!this.kept) return;
      this.putBack();
      this.quietFrames += 1;
      if (this.quietFrames < SETTLE_FRAMES) this.nextFrame(element);
      else this.kept = null;
    });
  }

  private putBack(): void {
    const place = this.kept;
    if (!place) return;
    if (place.atEnd) {
      this.rows.scrollToEnd();
      return;
    }
    const offset = offsetOf(this.rows, place);
    if (offset !== null && offset !== this.rows.scrollOffset) this.rows.scrollToOffset(offset);
  }
}
