// Work spread over animation frames within a budget of time per frame. What
// one item costs (building a card, taking one out) is learnt from the batches
// already done, so each frame takes as many items as fit in its budget: few on
// a slow machine or a heavy card, many on a fast one. And a wait for the next frame.

/** Running estimate of the cost of one item of some work. */
export class WorkPace {
  private perItemMs: number

  /** `firstGuessMs`: the cost of one item until a batch has been timed. */
  constructor(firstGuessMs: number) {
    this.perItemMs = firstGuessMs
  }

  /** What one item costs now, in ms. */
  get costMs(): number {
    return this.perItemMs
  }

  /** How many items fit in the budget, at least `min` (work must move on), at most `max`. */
  batch(budgetMs: number, min: number, max: number): number {
    const n = Math.floor(budgetMs / Math.max(this.perItemMs, 1e-3))
    return Math.max(min, Math.min(max, n))
  }

  /**
   * Learns from a batch of `items` that took `ms`. Half of the new figure is
   * taken in, so one stalled frame (a collection, another process) does not
   * swing the next batch too far either way.
   */
  learn(items: number, ms: number): void {
    if (items <= 0 || !Number.isFinite(ms) || ms < 0) return
    this.perItemMs = (this.perItemMs + ms / items) / 2
  }
}

/**
 * The one budget that all spread work of a frame draws on (cards coming in,
 * bond tiles): each piece notes the frame it runs in, and asks what is left.
 */
export class FrameClock {
  private start = Number.NEGATIVE_INFINITY

  /** Called at the start of an animation-frame callback with its time stamp: the frame began then. */
  frame(timeStamp: number): void {
    this.start = timeStamp
  }

  /** What is left of `budgetMs` in the frame noted last (nothing once it is over). */
  left(budgetMs: number, now = performance.now()): number {
    return Math.max(0, budgetMs - (now - this.start))
  }
}

/** The clock of the map's spread work. */
export const mapFrameClock = new FrameClock()

/** Resolves after the next animation frame. */
export const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
