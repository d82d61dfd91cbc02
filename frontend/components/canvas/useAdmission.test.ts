import { describe, expect, it } from 'vitest'
import { makeAtom } from '../../data/testing/fixtures'
import { admitNext } from './useAdmission'

// Atom i stands at x = i × 100 (field pixels), y = 0.
const row = (n: number) => Array.from({ length: n }, (_, i) => makeAtom({ id: `a${i}` }))
const placeOf = (id: string) => ({ x: Number(id.slice(1)) * 100, y: 0 })
const centre = { x: 130, y: 0 } // the centre of a0's card

describe('admitting cards a batch per frame', () => {
  it.each<[string, number, string[], string[], number, string[], number]>([
    ['few enough: all at once', 3, [], [], 5, ['a0', 'a1', 'a2'], 0],
    ['too many: the nearest first', 6, [], [], 2, ['a0', 'a1'], 4],
    ['already admitted stay, and count for nothing', 6, ['a4', 'a5'], [], 2, ['a0', 'a1', 'a4', 'a5'], 2],
    ['kept cards are never held back', 6, [], ['a5'], 1, ['a0', 'a5'], 4],
    ['cards no longer wanted leave', 2, ['a7', 'a1'], [], 5, ['a0', 'a1'], 0],
  ])('%s', (_, n, admitted, kept, step, want, waiting) => {
    const got = admitNext(row(n), new Set(admitted), new Set(kept), placeOf, centre, step)
    expect([...got.ids].sort()).toEqual(want.sort())
    expect(got.waiting).toBe(waiting)
  })
})
