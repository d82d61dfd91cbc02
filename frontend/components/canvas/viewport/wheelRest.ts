// When a run of wheel steps has ended: a moment after the last step, and only
// once frames have been drawn without one. Time alone is not enough: on a slow
// machine one frame may outlast the moment while the hand still turns the wheel.
import { WHEEL_REST_MS } from '../constants'

/** Frames drawn without a wheel step before the wheel counts as rested (besides the time). */
export const WHEEL_REST_FRAMES = 2

/**
 * When a run of wheel steps ends: at the first frame that comes at least
 * `restMs` after the last step and at least `restFrames` frames after it.
 */
export class WheelRest {
  private lastStep = 0
  private framesSince = 0
  private running = false

  constructor(
    private readonly restMs = WHEEL_REST_MS,
    private readonly restFrames = WHEEL_REST_FRAMES,
  ) {}

  /** A wheel step at time `now`. */
  step(now: number): void {
    this.lastStep = now
    this.framesSince = 0
    this.running = true
  }

  /** A frame at time `now`: true when it ends the run. */
  frame(now: number): boolean {
    if (!this.running) return false
    this.framesSince++
    if (this.framesSince < this.restFrames || now - this.lastStep < this.restMs) return false
    this.running = false
    return true
  }

  /** Whether a run of steps is under way. */
  get wheeling(): boolean {
    return this.running
  }
}
