import { describe, expect, it } from 'vitest'
import { FrameClock, WorkPace } from './frameBudget'

describe('work paced to a frame budget', () => {
  it.each<[string, number, [number, number][], number, number, number, number]>([
    ['the first guess before anything was timed', 0.5, [], 10, 1, 500, 20],
    ['cheap items: many per frame, up to the most', 0.5, [[100, 1], [100, 1]], 10, 1, 60, 60],
    ['costly items: few per frame', 0.5, [[10, 40], [10, 40]], 10, 1, 500, 3],
    ['a stall does not stop the work: at least the least', 0.5, [[1, 400]], 10, 4, 500, 4],
    ['nothing timed (no items) changes nothing', 0.5, [[0, 300]], 10, 1, 500, 20],
  ])('%s', (_, guess, batches, budget, min, max, want) => {
    const pace = new WorkPace(guess)
    for (const [items, ms] of batches) pace.learn(items, ms)
    expect(pace.batch(budget, min, max)).toBe(want)
  })

  it('follows a change of cost within a few batches, without jumping on one', () => {
    const pace = new WorkPace(1)
    pace.learn(10, 100) // one slow batch: 10 ms each
    expect(pace.costMs).toBeCloseTo(5.5)
    for (let i = 0; i < 6; i++) pace.learn(10, 10)
    expect(pace.costMs).toBeLessThan(1.1)
  })
})

describe('one budget per frame for all spread work', () => {
  it('gives what is left of the budget since the frame began, and nothing after it', () => {
    const clock = new FrameClock()
    expect(clock.left(10, 5)).toBe(0) // no frame noted yet
    clock.frame(100)
    expect(clock.left(10, 100)).toBe(10)
    expect(clock.left(10, 104)).toBe(6)
    expect(clock.left(10, 130)).toBe(0)
    clock.frame(133)
    expect(clock.left(10, 135)).toBe(8)
  })
})
