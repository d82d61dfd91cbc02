import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, shallowRef } from 'vue'
import type { Atom } from '../../../data/records'
import { makeAtom } from '../../../data/testing/fixtures'
import { admitNext, useAdmission } from './useAdmission'

// Atom i stands at x = i × 100 (field pixels), y = 0.
const row = (n: number) => Array.from({ length: n }, (_, i) => makeAtom({ id: `a${i}` }))
const placeOf = (id: string) => ({ x: Number(id.slice(1)) * 100, y: 0 })
const focus = { x: 130, y: 0 } // the centre of a0's card

describe('cards in and out of the page a batch per frame', () => {
  it.each<[string, number, string[], string[], string[], number, number, string[], number, number, number]>([
    // name, wanted, present, kept, still shown, add, remove → ids, added, removed, waiting
    ['few enough: all at once', 3, [], [], [], 5, 5, ['a0', 'a1', 'a2'], 3, 0, 0],
    ['too many: the nearest to the focus first', 6, [], [], [], 2, 5, ['a0', 'a1'], 2, 0, 4],
    ['those in stay and count for nothing', 6, ['a4', 'a5'], [], [], 2, 5, ['a0', 'a1', 'a4', 'a5'], 2, 0, 2],
    ['kept cards are never held back', 6, [], ['a5'], [], 1, 5, ['a0', 'a5'], 2, 0, 4],
    ['a card whose atom is gone leaves at once', 2, ['a7', 'a1'], [], [], 5, 0, ['a0', 'a1'], 1, 1, 0],
    ['cards out of range leave the farthest first', 0, ['a1', 'a2', 'a3', 'a9'], [], ['a1', 'a2', 'a3', 'a9'], 5, 2, ['a1', 'a2'], 0, 2, 2],
    ['cards out of range all leave when the step allows', 1, ['a3', 'a4'], [], ['a3', 'a4'], 5, 5, ['a0'], 1, 2, 0],
  ])('%s', (_, n, present, kept, shown, add, remove, want, added, removed, waiting) => {
    const still = new Set(shown)
    const got = admitNext(row(n), new Set(present), new Set(kept), (id) => still.has(id), placeOf, focus, { add, remove })
    expect([...got.ids].sort()).toEqual(want.sort())
    expect([got.added, got.removed, got.waiting]).toEqual([added, removed, waiting])
  })
})

describe('cards leaving the page', () => {
  // Animation frames run when the test says so, each at the time it runs.
  let frames: FrameRequestCallback[] = []
  beforeEach(() => {
    frames = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => undefined)
  })
  afterEach(() => vi.unstubAllGlobals())
  async function runFrames(max: number) {
    for (let i = 0; i < max && frames.length > 0; i++) {
      const due = frames
      frames = []
      for (const cb of due) cb(performance.now())
      await nextTick()
    }
  }

  /** 300 cards in the page, then none wanted: how many are still in after the next step. */
  async function leftAfterOneStep(allLeave: boolean): Promise<number> {
    const wanted = shallowRef<readonly Atom[]>(row(300))
    const scope = effectScope()
    const admission = scope.run(() =>
      useAdmission(wanted, shallowRef(new Set<string>()), () => true, placeOf, shallowRef({ x: 0, y: 0 }), () => focus, () => allLeave),
    )!
    await nextTick()
    await runFrames(1000)
    expect(admission.present.value.size).toBe(300)
    wanted.value = []
    await nextTick()
    const left = admission.present.value.size
    scope.stop()
    return left
  }

  it('out of range, a few leave per frame', async () => {
    const left = await leftAfterOneStep(false)
    expect(left).toBeGreaterThan(0)
    expect(left).toBeLessThan(300)
  })

  it('when all are to leave at once (the far view), none is left after one step', async () => {
    expect(await leftAfterOneStep(true)).toBe(0)
  })
})
