// The decoded pixels the whole window holds at once. Each picture is checked
// on its own (pictureSize.ts), but a stream of many pictures, or a preview
// full of them, would add up without end: every picture the window draws
// takes its pixels from this one ledger while it is drawn, and gives them
// back when it goes (scrolled far off, closed). A picture that has to wait
// waits its turn; one the ledger can never hold is not drawn.

import { PICTURE_PIXEL_BUDGET } from "./pictureSize";

/**
 * What the window may hold decoded at once: one picture of the largest size
 * allowed, and room beside it for the thumbnails of the stream (about 48
 * million pixels, some 190 MB).
 */
export const WINDOW_PIXEL_BUDGET = PICTURE_PIXEL_BUDGET + 8_000_000;

export interface PixelClaim {
  readonly pixels: number;
  /** Keeps only `pixels` of what was claimed (a picture drawn smaller than it decoded). */
  shrink(pixels: number): void;
  /** Gives the pixels back; later calls do nothing. */
  release(): void;
}

interface Waiter {
  pixels: number;
  grant: (claim: PixelClaim) => void;
}

export class PixelLedger {
  private heldPixels = 0;
  private readonly waiting: Waiter[] = [];

  constructor(readonly budget: number) {}

  get held(): number {
    return this.heldPixels;
  }

  /** The pixels at once, or null when they do not fit now. */
  tryClaim(pixels: number): PixelClaim | null {
    if (this.waiting.length > 0 || this.heldPixels + pixels > this.budget) return null;
    return this.grant(pixels);
  }

  /**
   * The pixels once they fit, in the order asked; null at once when they
   * never can. `signal` withdraws a claim still waiting (its promise then
   * settles with null).
   */
  claim(pixels: number, signal?: AbortSignal): Promise<PixelClaim | null> {
    if (pixels > this.budget || signal?.aborted === true) return Promise.resolve(null);
    const now = this.tryClaim(pixels);
    if (now !== null) return Promise.resolve(now);
    return new Promise((resolve) => {
      const waiter: Waiter = { pixels, grant: resolve };
      this.waiting.push(waiter);
      signal?.addEventListener("abort", () => {
        const at = this.waiting.indexOf(waiter);
        if (at === -1) return;
        this.waiting.splice(at, 1);
        resolve(null);
        this.serve();
      });
    });
  }

  private grant(pixels: number): PixelClaim {
    let kept = pixels;
    let live = true;
    this.heldPixels += kept;
    const claim: PixelClaim = {
      get pixels() {
        return kept;
      },
      shrink: (smaller) => {
        if (!live || smaller >= kept) return;
        this.heldPixels -= kept - smaller;
        kept = smaller;
        this.serve();
      },
      release: () => {
        if (!live) return;
        live = false;
        this.heldPixels -= kept;
        this.serve();
      },
    };
    return claim;
  }

  private serve(): void {
    while (this.waiting.length > 0 && this.heldPixels + this.waiting[0]!.pixels <= this.budget) {
      const next = this.waiting.shift()!;
      next.grant(this.grant(next.pixels));
    }
  }
}

/** The window's one ledger. */
export const windowPixels = new PixelLedger(WINDOW_PIXEL_BUDGET);
