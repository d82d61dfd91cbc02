import { describe, expect, it } from 'vitest'
import { WheelRest } from './wheelRest'

describe('the wheel at rest', () => {
  /** Frames every `frameMs`, a wheel step in each of the first `steps`; the frame index at which the run ends, if it does. */
  function restsAt(frameMs: number, steps: number, frames: number): number | null {
    const rest = new WheelRest(150, 2)
    for (let i = 0; i < frames; i++) {
      const now = i * frameMs
      if (rest.frame(now)) return i
      if (i < steps) rest.step(now)
    }
    return null
  }

  it.each<[string, number, number, number | null]>([
    // A step in every frame: the run goes on however slow the frames are.
    ['slow frames, a step in each', 300, 20, 21],
    ['frames at display rate, then a pause', 16, 20, 29],
    ['a single step', 16, 1, 10],
  ])('%s', (_, frameMs, steps, want) => {
    expect(restsAt(frameMs, steps, 100)).toBe(want)
  })

  it('is not wheeling before a step, and is while the run goes on', () => {
    const rest = new WheelRest(150, 2)
    expect(rest.wheeling).toBe(false)
    expect(rest.frame(0)).toBe(false)
    rest.step(0)
    expect(rest.wheeling).toBe(true)
    expect(rest.frame(500)).toBe(false)
    expect(rest.frame(520)).toBe(true)
    expect(rest.wheeling).toBe(false)
  })
})
